#version 410 core
// Final pass: scene + bloom, tone curve, gamma, to the screen.
layout(location = 0) in vec2 p;
layout(location = 0) out vec4 co;
uniform sampler2D textureSampler, bloomSampler, bloomSampler2;
uniform float textureFactor, bloomFactor, exposure, gamma;
uniform float mappingSplit, gammaSplit; // curve/gamma off left of x
uniform float iTime, iAspect; // iAspect 0.0 means 16:9

void main()
{
    vec2 uv = 0.5 + 0.5 * p;
    vec3 s = texture(textureSampler, uv).rgb;
    // Lens fringe: red and blue part towards the edges.
    vec2 d = (uv - 0.5) * 0.006 * dot(p, p);
    s.rb = mix(s.rb, vec2(texture(bloomSampler2, uv + d).r, texture(bloomSampler2, uv - d).b), 0.5);
    vec3 rgb = max(textureFactor * s + bloomFactor * texture(bloomSampler, uv).rgb, 0.0);
    vec3 c = uv.x < mappingSplit ? min(rgb * exposure, 1.0) : 1.0 - exp(-rgb * exposure);
    // Gamma 0: never divide by 0.
    float g = uv.x < gammaSplit || gamma <= 0.0 ? 1.0 : gamma;
    c = pow(c, vec3(1.0 / g));
    // Vignette, round on screen.
    float a = iAspect > 0.0 ? iAspect : 16.0 / 9.0;
    vec2 q = p * vec2(1.0, 1.0 / a);
    c *= 1.0 - 0.22 * smoothstep(0.3, 1.0, dot(q, q));
    // Grain against banding.
    c += (fract(sin(dot(gl_FragCoord.xy + iTime, vec2(12.9898, 78.233))) * 43758.5) - 0.5) / 255.0;
    co = vec4(c, 1.0);
}

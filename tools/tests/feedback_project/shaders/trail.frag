#version 410 core
// The last frame's trails, faded, with the spots circling on top.
uniform sampler2D last;  // the other buffer: what the last frame drew
uniform float angle;     // radians
uniform float decay;     // 0.0 to 1.0: how much of the trails stays
uniform int spots;       // 1 to 8
uniform float size;      // the buffer's side in pixels
layout(location = 0) out vec4 co;
void main()
{
    vec2 uv = gl_FragCoord.xy / size;
    vec3 c = texture(last, uv).rgb * decay;
    int n = clamp(spots, 1, 8);
    for (int i = 0; i < n; ++i) {
        float a = angle + 6.2831853 * float(i) / float(n);
        vec2 centre = 0.5 + 0.3 * vec2(cos(a), sin(a));
        c += vec3(0.9, 0.6, 0.2) * smoothstep(0.07, 0.0, length(uv - centre));
    }
    co = vec4(min(c, vec3(4.0)), 1.0);
}

#version 410 core
// The trails on the screen, the logo in a corner, faded by a track.
uniform sampler2D trails;  // texture unit 1
uniform sampler2D logo;    // texture unit 0
uniform float width;       // the screen in pixels
uniform float height;
uniform float fade;        // 0.0 to 1.0
layout(location = 0) out vec4 co;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(width, height);
    vec3 c = texture(trails, uv).rgb;
    vec2 corner = (uv - vec2(0.78, 0.74)) * 5.0;
    if (all(greaterThanEqual(corner, vec2(0.0))) && all(lessThan(corner, vec2(1.0)))) {
        vec4 l = texture(logo, vec2(corner.x, 1.0 - corner.y));
        c = mix(c, l.rgb, l.a);
    }
    co = vec4(c * fade, 1.0);
}

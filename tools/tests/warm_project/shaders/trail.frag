#version 410 core
// The trail: nine tenths of the last frame, one tenth of this one's colour.
uniform sampler2D last;
uniform float time;
layout(location = 0) out vec4 co;
void main()
{
    vec3 now = vec3(0.5 + 0.5 * sin(time), 0.8, 0.5 + 0.5 * cos(time));
    vec3 before = texelFetch(last, ivec2(gl_FragCoord.xy), 0).rgb;
    co = vec4(0.9 * before + 0.1 * now, 1.0);
}

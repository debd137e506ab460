#version 410 core
uniform float iTime;
uniform float radius;
uniform int rings;
in vec2 uv;
layout(location = 0) out vec4 co;
void main()
{
    float d = length(uv - 0.5) * float(rings);
    float ring = smoothstep(0.05, 0.0, abs(fract(d + iTime * 0.1) - radius));
    co = vec4(ring, ring * 0.6, 1.0 - ring, 1.0);
}

#version 410 core
uniform sampler2D from;
layout(location = 0) out vec4 co;
void main()
{
    co = vec4(texelFetch(from, ivec2(gl_FragCoord.xy), 0).rgb, 1.0);
}

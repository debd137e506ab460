#version 410 core
uniform sampler2D from;
layout(location = 0) out vec4 co;
void main()
{
    // A screen larger than the framebuffer shows it tiled.
    ivec2 at = ivec2(gl_FragCoord.xy) % textureSize(from, 0);
    co = vec4(texelFetch(from, at, 0).rgb, 1.0);
}

#version 410 core
// One buffer into the other, pixel for pixel, for the next frame to read.
uniform sampler2D picture;
layout(location = 0) out vec4 co;
void main()
{
    co = texelFetch(picture, ivec2(gl_FragCoord.xy), 0);
}

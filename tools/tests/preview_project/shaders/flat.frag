#version 410 core
uniform float red;
uniform float blue;
layout(location = 0) out vec4 co;
void main()
{
    float green = 0.5;
    co = vec4(red, green, blue, 1.0);
}

#version 410 core
layout(location = 0) in vec2 v;
out vec2 uv;
void main()
{
    uv = v * 0.5 + 0.5;
    gl_Position = vec4(v, 0.0, 1.0);
}

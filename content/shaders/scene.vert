#version 410 core
// The scene pass: v copied to pos.
layout(location = 0) in vec2 v;
layout(location = 0) out vec2 pos;
void main()
{
    pos = v;
    gl_Position = vec4(v, 0.0, 1.0);
}

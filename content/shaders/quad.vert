#version 410 core
// Quad passes: v copied to p
layout(location = 0) in vec2 v;
layout(location = 0) out vec2 p;
void main()
{
    p = v;
    gl_Position = vec4(v, 0.0, 1.0);
}

#version 410 core
// The screen-filling quad of every pass: the engine's corners, as they are.
layout(location = 0) in vec2 corner;

void main()
{
    gl_Position = vec4(corner, 0.0, 1.0);
}

#version 410 core
uniform sampler2D scene;
uniform float tint;
in vec2 uv;
layout(location = 0) out vec4 co;
void main()
{
    co = texture(scene, uv) * vec4(1.0, tint, tint, 1.0);
}

#version 430 core
out vec4 colour;
vec4 big[1000000];
void main() {
  big[int(gl_FragCoord.x)] = vec4(1.0);
  colour = big[int(gl_FragCoord.y)];
}

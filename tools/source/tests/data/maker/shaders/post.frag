#version 410 core
// The scene with a soft glow of its bright parts, and the logo top right.
in vec2 uv;
out vec4 colour;
uniform sampler2D scene;
uniform sampler2D logoImage;
uniform float aspect;
uniform float glow;
uniform float logoFade;

void main() {
  vec3 c = texture(scene, uv).rgb;
  vec3 soft = vec3(0.0);
  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j) soft += texture(scene, uv + vec2(i, j) * 0.004).rgb;
  c += max(soft / 49.0 - 0.3, 0.0) * glow;
  vec2 corner = (uv - vec2(0.85, 0.8)) * vec2(aspect, 1.0) * 6.0;
  if (all(greaterThanEqual(corner, vec2(0.0))) && all(lessThan(corner, vec2(1.0)))) {
    vec4 logo = texture(logoImage, corner);
    c = mix(c, logo.rgb, logo.a * logoFade);
  }
  colour = vec4(c, 1.0);
}

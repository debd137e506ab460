#version 410 core
// Three tori around the camera's axis, ray-marched through a thin fog.
in vec2 uv;
out vec4 colour;
uniform float iTime;
uniform float spin;
uniform float ringGap;
uniform float fogDensity;
uniform int ringCount;

float torus(vec3 p, float r) { return length(vec2(length(p.xz) - r, p.y)) - 0.08; }

mat2 turn(float a) { return mat2(cos(a), -sin(a), sin(a), cos(a)); }

float scene(vec3 p) {
  float d = 1e9;
  for (int i = 0; i < ringCount; ++i) {
    vec3 q = p;
    q.yz *= turn(spin + float(i) * 1.3);
    q.xy *= turn(spin * 0.7 + float(i));
    d = min(d, torus(q, 0.6 + float(i) * ringGap));
  }
  return d;
}

void main() {
  vec2 p = uv * 2.0 - 1.0;
  vec3 ro = vec3(0.0, 0.0, -3.5);
  vec3 rd = normalize(vec3(p * vec2(16.0 / 9.0, 1.0), 1.8));
  float t = 0.0;
  float hit = 0.0;
  for (int i = 0; i < 80; ++i) {
    float d = scene(ro + rd * t);
    if (d < 0.001) { hit = 1.0; break; }
    t += d;
    if (t > 8.0) break;
  }
  vec3 ring = vec3(0.9, 0.55, 0.2) * (1.0 - t / 8.0);
  vec3 fog = vec3(0.1, 0.12, 0.18);
  float f = 1.0 - exp(-fogDensity * t);
  colour = vec4(mix(ring * hit, fog, f), 1.0);
}

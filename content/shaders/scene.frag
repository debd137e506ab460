#version 410 core
// Ray-marched scenes round the engraved gold sphere.

layout(location = 0) in vec2 pos; // -1..1 across the target
layout(location = 0) out vec4 co; // linear HDR colour
layout(location = 1) out vec4 bright; // co where luminance > 1

uniform float iTime; // seconds
uniform float iAspect; // width / height; 0 means 16:9
uniform float background_R; // extra backdrop red, 0..1
uniform float sceneSelector; // scene n from n - 0.01 on
uniform float sphereColorR, sphereColorG, sphereColorB; // linear
uniform float sphereColorA; // engraving, 0 none .. 1 full
uniform float sphereColorScale; // repeats round
uniform float sphereMetallness; // 0..1
uniform float sphereRoughness; // perceptual, 0..1
uniform float scene02ConeA, scene02ConeB; // scene 2: cone height, radius
uniform float cam0, cam1; // set-ups 0..3
uniform float camMix; // 0..1
uniform float camAngleOffset; // turn about the target
uniform sampler2D textureSampler; // tile: R grooves, G ring, B fan

const float PI = 3.14159265;
const float FAR = 60.0; // march range
const int MARCH_STEPS = 96; // primary rays
const int REFLECT_STEPS = 24; // the one bounce
const int SHADOW_STEPS = 14; // key's soft shadow

// Material ids: sky, sphere, floor, bronze/gunmetal, glow, marble,
// pale brass, mirror steel.
const float MAT_SKY = 0.0, MAT_GOLD = 1.0, MAT_FLOOR = 2.0, MAT_DARK = 3.0;
const float MAT_GLOW = 4.0, MAT_STONE = 5.0, MAT_BRASS = 6.0, MAT_CHROME = 7.0;

// Per-frame state, from setup_scene().
int scene; // 0..5
float T; // seconds
vec3 sphereC;
const float sphereR = 1.0;
mat3 sphereRot; // world -> sphere frame
mat3 ringRot[5]; // world -> ring frames
vec2 coneDir[7]; // the cones, turning
vec3 moonC[2];
vec3 keyDir, keyCol; // shadowed key, towards it
vec3 rimDir, rimCol; // unshadowed rim
vec3 ambSky, ambGround; // hemisphere fill
vec3 fogCol; float fogDensity; // haze, density per unit
vec3 glowCol; // emissive strips
float setTop, setRadius; // all but the floor lies within

struct Surface {
  vec3 albedo; // base colour, linear
  float metal; // 0..1
  float rough; // perceptual
  vec3 n; // bumped normal
  vec3 emit;
  float cavity; // 1 open .. 0 occluded
};

mat3 rot_x(float a) { float c = cos(a), s = sin(a); return mat3(1.0, 0.0, 0.0, 0.0, c, s, 0.0, -s, c); }
mat3 rot_y(float a) { float c = cos(a), s = sin(a); return mat3(c, 0.0, -s, 0.0, 1.0, 0.0, s, 0.0, c); }
float hash12(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

// 1 while a feature is pixels wide, 0 once fp reaches it.
float resolvable(float fp, float width) { return 1.0 - smoothstep(0.3 * width, width, fp); }
// Cut line, half-width w at x = 0, faded by footprint.
float cut_line(float x, float w, float fp) {
  float aa = max(fp, w * 0.25);
  return (1.0 - smoothstep(w - aa, w + aa, abs(x))) * resolvable(fp, w * 2.0);
}

// Filtered, wrapped read of the tile; none: 0.
vec3 tile(vec2 uv) {
  ivec2 size = textureSize(textureSampler, 0);
  if (min(size.x, size.y) < 1)
    return vec3(0.0);
  vec2 st = fract(uv) * vec2(size) - 0.5;
  vec2 f = fract(st);
  ivec2 a = (ivec2(floor(st)) + size) % size;
  ivec2 b = (a + 1) % size;
  vec3 c00 = texelFetch(textureSampler, a, 0).rgb;
  vec3 c10 = texelFetch(textureSampler, ivec2(b.x, a.y), 0).rgb;
  vec3 c01 = texelFetch(textureSampler, ivec2(a.x, b.y), 0).rgb;
  vec3 c11 = texelFetch(textureSampler, b, 0).rgb;
  return mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);
}
float sd_box(vec3 p, vec3 b) {
  vec3 q = abs(p) - b;
  return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}
float sd_torus(vec3 p, float big, float small) { return length(vec2(length(p.xz) - big, p.y)) - small; }
// Flat ring about y: radius big, half-sizes w, h, round rr.
float sd_band(vec3 p, float big, float w, float h, float rr) {
  vec2 d = abs(vec2(length(p.xz) - big, p.y)) - vec2(w, h) + rr;
  return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0) - rr;
}
// Cylinder about y: radius r, half-height h
float sd_cylinder(vec3 p, float r, float h) {
  vec2 d = abs(vec2(length(p.xz), p.y)) - vec2(r, h);
  return min(max(d.x, d.y), 0.0) + length(max(d, 0.0));
}
// Cone about y, r1 at y = -h to r2 at y = h.
float sd_cone(vec3 p, float h, float r1, float r2) {
  vec2 q = vec2(length(p.xz), p.y);
  vec2 n = normalize(vec2(2.0 * h, r1 - r2));
  return max(dot(q - vec2(r1, -h), n), abs(q.y) - h);
}
vec2 closer(vec2 a, vec2 b) { return a.x < b.x ? a : b; }
// w, mirrored to the side n points away from.
vec2 fold(vec2 w, vec2 n) { return w - 2.0 * max(dot(w, n), 0.0) * n; }
// Floor and sphere: marches meet them analytically.
bool sphereOn = true, floorOn = true, gimbalOn = true, moonsOn = true;
vec2 base(vec3 p) { return closer(vec2(floorOn ? p.y : 1e9, MAT_FLOOR), vec2(sphereOn ? length(p - sphereC) - sphereR : 1e9, MAT_GOLD)); }
// Where rd from ro enters a ball, or < 0.
float sphere_entry(vec3 ro, vec3 rd, vec3 at, float r) {
  vec3 oc = ro - at;
  float b = dot(oc, rd);
  float c = dot(oc, oc) - r * r;
  float disc = b * b - c;
  return c > 0.0 && b < 0.0 && disc > 0.0 ? -b - sqrt(disc) : -1.0;
}

// Scene 0: a checker floor in daylight.
vec2 map_plain(vec3 p) {
  vec2 res = base(p);
  return closer(res, vec2(sd_cylinder(p - vec3(0.0, 0.1, 0.0), 0.6, 0.1) - 0.02, MAT_DARK));
}

// Scene 1: a field of breathing domes.
vec2 map_field(vec3 p) {
  vec2 res = base(p);
  vec2 cell = clamp(floor(p.xz + 0.5), vec2(-9.0), vec2(9.0));
  vec2 q = p.xz - cell;
  float ring = length(cell);
  float r = 0.2 + 0.17 * sin(T * 1.3 - ring * 0.7);
  float dome = length(vec3(q.x, p.y, q.y)) - r;
  // Cells by the sphere stay clear.
  if (ring > 1.5)
    res = closer(res, vec2(dome * 0.9, MAT_DARK));
  return res;
}

// Scene 2: on a cone in a ring of cones.
vec2 map_cones(vec3 p) {
  vec2 res = base(p);
  float stand = sphereC.y - sphereR + 0.02;
  res = closer(res, vec2(sd_cone(p - vec3(0.0, stand * 0.5, 0.0), stand * 0.5, 0.55, 0.04), MAT_DARK));
  float h = max(scene02ConeA, 0.05) * 0.75;
  float r = max(scene02ConeB, 0.02);
  // Nearest cone.
  vec2 u = coneDir[0];
  for (int i = 1; i < 7; ++i)
    u = dot(p.xz, coneDir[i]) > dot(p.xz, u) ? coneDir[i] : u;
  vec3 q = vec3(dot(p.xz, u) - 2.8, p.y - h, p.z * u.x - p.x * u.y);
  return closer(res, vec2(sd_cone(q, h, r, 0.0), MAT_BRASS));
}

// Both rings at once: a GL running all branches pays for each.
vec2 rings(vec3 p) {
  vec2 res = vec2(1e9, MAT_SKY);
  bool g = scene == 4; // gimbal, else cage
  for (int i = 0; i < 5; ++i) {
    float fi = float(i), y = g ? 0.0 : (fi - 2.0) * 0.42;
    vec3 f = ringRot[i] * (p - sphereC - vec3(0.0, y, 0.0));
    // Gimbal rings lie in xy.
    vec3 r = g ? f.xzy : f;
    float big = g ? (i < 3 ? 1.3 + 0.22 * fi : 1e4) : sqrt(max(1.75 * 1.75 - y * y, 0.1));
    float band = sd_band(r, big, g ? 0.045 : 0.03, g ? 0.085 - 0.012 * fi : 0.07, g ? 0.012 : 0.01);
    // A lit groove round the outer face.
    band = g && i < 3 ? max(band, -sd_torus(r, big + 0.045, 0.022)) : band;
    res = closer(res, vec2(band, g && i != 1 ? MAT_DARK : MAT_BRASS));
    res = closer(res, vec2(sd_torus(r, big + (g ? 0.03 : -0.05), g ? 0.01 : 0.012), MAT_GLOW));
    if (g && i < 3) {
      // Pivots to the next ring; a cap on the last.
      float pivot = i == 0 ? sd_cylinder(vec3(f.x, abs(f.y) - big - 0.11, f.z), 0.028, 0.11)
                  : i == 1 ? sd_cylinder(vec3(f.y, abs(f.x) - big - 0.11, f.z), 0.028, 0.11)
                  : length(vec3(f.x, f.y - big - 0.05, f.z)) - 0.065;
      res = closer(res, vec2(pivot, MAT_BRASS));
    }
  }
  return res;
}

// Scene 4: the orrery over black glass.
vec2 map_orrery(vec3 p, vec2 rings) {
  vec2 res = base(p);
  // Away from the gimbal, its bound, if met.
  float bound = gimbalOn ? length(p - sphereC) - 1.9 : 1e9;
  res = closer(res, bound > 0.2 ? vec2(bound, MAT_DARK) : rings);
  // Stand: a rod from a stepped foot.
  float top = sphereC.y - 1.74;
  float rod = sd_cylinder(p - vec3(0.0, top * 0.5, 0.0), 0.04, top * 0.5);
  float foot = min(sd_cylinder(p - vec3(0.0, 0.04, 0.0), 0.55, 0.04),
                   sd_cylinder(p - vec3(0.0, 0.11, 0.0), 0.3, 0.04)) - 0.01;
  res = closer(res, vec2(min(rod, foot), MAT_DARK));
  // Two chrome moons.
  for (int i = 0; i < 2 && moonsOn; ++i)
    res = closer(res, vec2(length(p - moonC[i]) - 0.13 + 0.05 * float(i), MAT_CHROME));
  return res;
}

// Scene 5: plinth, ring of columns.
vec2 map_hall(vec3 p) {
  vec2 res = base(p);
  // Plinth, groove, glow.
  float plinth = min(sd_cylinder(p - vec3(0.0, 0.12, 0.0), 1.7, 0.12),
                     sd_cylinder(p - vec3(0.0, 0.3, 0.0), 1.25, 0.06)) - 0.02;
  plinth = max(plinth, -sd_torus(p - vec3(0.0, 0.26, 0.0), 1.48, 0.04));
  res = closer(res, vec2(plinth, MAT_DARK));
  res = closer(res, vec2(sd_torus(p - vec3(0.0, 0.245, 0.0), 1.48, 0.022), MAT_GLOW));

  // Twelve columns; inside, radius bounds.
  float rad = length(p.xz);
  if (rad < 7.9)
    return closer(res, vec2(8.1 - rad, MAT_STONE));
  // Beyond the bases, so does the radius.
  if (rad > 10.6)
    return closer(res, vec2(rad - 10.0, MAT_STONE));
  // Mirrors every 15 degrees fold p onto the +x column.
  vec2 w = abs(p.xz);
  w = fold(fold(w.y > w.x ? w.yx : w, vec2(-0.5, 0.8660254)), vec2(-0.258819, 0.9659258));
  vec3 c = vec3(w.x - 9.0, p.y, w.y);
  // Flutes near the shaft: cos(20 a) = T20(cos a).
  vec3 cs = c - vec3(0.0, 3.0, 0.0);
  float plain = sd_cylinder(cs, 0.42, 3.0);
  float x = c.x / max(length(c.xz), 1e-6), x2 = x * x;
  float t5 = x * (5.0 + x2 * (16.0 * x2 - 20.0)), t10 = 2.0 * t5 * t5 - 1.0;
  float flutes = plain < 0.1 ? 0.012 * (2.0 * t10 * t10 - 1.0) : 0.0;
  float shaft = (plain < 0.1 ? sd_cylinder(cs, 0.42 + flutes, 3.0) : plain) * 0.8;
  float base = sd_box(c - vec3(0.0, 0.15, 0.0), vec3(0.62, 0.15, 0.62));
  float head = sd_box(c - vec3(0.0, 5.9, 0.0), vec3(0.64, 0.12, 0.64));
  float beam = sd_band(p - vec3(0.0, 6.3, 0.0), 9.0, 0.75, 0.28, 0.03);
  return closer(res, vec2(min(min(shaft, base), min(head, beam)), MAT_STONE));
}

vec2 map(vec3 p) {
  if (scene == 5) return map_hall(p);
  vec2 ring = rings(p);
  if (scene == 4) return map_orrery(p, ring);
  if (scene == 3) return closer(base(p), ring); // the cage
  if (scene == 2) return map_cones(p);
  if (scene == 1) return map_field(p);
  return map_plain(p);
}

// True when rd from p can meet only sky.
bool left_set(vec3 p, vec3 rd) { return rd.y >= 0.0 && dot(p.xz, p.xz) > setRadius * setRadius && dot(p.xz, rd.xz) >= 0.0; }
// Far off the set, the floor is nearest.
vec2 map_outside(vec3 p) {
  float d = length(p.xz) - setRadius;
  vec2 m = map(p);
  return floorOn ? (d >= p.y ? vec2(p.y, MAT_FLOOR) : m) : d > 0.5 ? vec2(d, MAT_SKY) : m;
}

// Sphere tracing, tolerance growing with t.
vec2 march(vec3 ro, vec3 rd, int steps, float far, float eps) {
  float tp = rd.y < 0.0 ? -ro.y / rd.y : rd.y > 0.0 ? max(setTop - ro.y, 0.0) / rd.y : far;
  // Floor only where the steps would reach it.
  bool reached = rd.y < 0.0 && ro.y * pow(1.0 + rd.y, float(steps)) < eps * (1.0 + tp);
  vec2 first = tp < far ? vec2(tp, reached ? MAT_FLOOR : MAT_SKY) : vec2(far, MAT_SKY);
  float ts = sphere_entry(ro, rd, sphereC, sphereR);
  if (ts > 0.0 && ts < first.x)
    first = vec2(ts, MAT_GOLD);
  if (scene == 4) {
    // Moons analytic; the gimbal only for rays meeting its bound.
    for (int i = 0; i < 2; ++i) {
      ts = sphere_entry(ro, rd, moonC[i], 0.13 - 0.05 * float(i) + 0.5 * eps * (1.0 + distance(ro, moonC[i])));
      if (ts > 0.0 && ts < first.x) first = vec2(ts, MAT_CHROME);
    }
    gimbalOn = distance(ro, sphereC) < 1.9 || sphere_entry(ro, rd, sphereC, 1.9) > 0.0;
    moonsOn = false;
  }
  sphereOn = floorOn = false;
  float t = 0.0;
  for (int i = 0; i < steps; ++i) {
    vec3 p = ro + rd * t;
    vec2 h = map_outside(p);
    if (h.x < eps * (1.0 + t)) {
      first = vec2(t, h.y);
      break;
    }
    t += h.x;
    if (t > first.x || left_set(p, rd))
      break;
  }
  sphereOn = floorOn = gimbalOn = moonsOn = true;
  return first;
}

vec3 calc_normal(vec3 p, float t) {
  float e = 0.0005 * (1.0 + t);
  const vec2 k = vec2(1.0, -1.0);
  return normalize(k.xyy * map(p + k.xyy * e).x + k.yyx * map(p + k.yyx * e).x +
                   k.yxy * map(p + k.yxy * e).x + k.xxx * map(p + k.xxx * e).x);
}

// Soft shadow, penumbra from the closest miss.
float soft_shadow(vec3 ro, vec3 rd, float tmax, float k) {
  float res = 1.0, t = 0.02, ph = 1e10;
  tmax = min(tmax, max(setTop - ro.y, 0.0) / max(rd.y, 1e-3));
  for (int i = 0; i < SHADOW_STEPS; ++i) {
    vec3 p = ro + rd * t;
    if (left_set(p, rd))
      break;
    float h = map_outside(p).x;
    float y = h * h / (2.0 * ph);
    float d = sqrt(max(h * h - y * y, 0.0));
    res = min(res, k * d / max(t - y, 1e-4));
    ph = max(h, 1e-4);
    t += clamp(h, 0.03, 0.5);
    if (res < 0.002 || t > tmax)
      break;
  }
  res = clamp(res, 0.0, 1.0);
  return res * res * (3.0 - 2.0 * res);
}

float ambient_occlusion(vec3 p, vec3 n) {
  float occ = 0.0, weight = 1.0;
  for (int i = 0; i < 5; ++i) {
    float h = 0.02 + 0.11 * float(i);
    occ += (h - map(p + n * h).x) * weight;
    weight *= 0.85;
  }
  return clamp(1.0 - 2.2 * occ, 0.0, 1.0);
}

// Analytic occlusion by the sphere.
float sphere_occlusion(vec3 p, vec3 n) {
  vec3 d = sphereC - p;
  float l = length(d);
  return 1.0 - max(dot(n, d / l), 0.0) * sphereR * sphereR / (l * l);
}

// The world round the set; rough softens light edges.
vec3 sky(vec3 rd, float rough) {
  float soft = 0.01 + 0.35 * rough * rough;
  vec3 col;
  if (scene == 5 || scene == 3) {
    // Warm dusk, a big softbox overhead.
    col = mix(vec3(0.012, 0.009, 0.007), vec3(0.05, 0.035, 0.025), smoothstep(-0.1, 0.5, rd.y));
    col += vec3(0.22, 0.11, 0.04) * exp(-abs(rd.y - 0.02) * 9.0);
    if (rd.y > 0.05) {
      // Ceiling one up, centred on the key.
      vec2 q = rd.xz / rd.y - keyDir.xz / keyDir.y;
      q = mat2(0.878, 0.479, -0.479, 0.878) * q;
      vec2 b = abs(q) - vec2(0.62, 0.28);
      col += vec3(4.6, 4.0, 3.3) * smoothstep(-soft, soft, -max(b.x, b.y));
    }
  } else if (scene == 4) {
    // Night: deep blue, a corona behind.
    col = mix(vec3(0.03, 0.045, 0.08), vec3(0.006, 0.01, 0.025), smoothstep(-0.05, 0.6, rd.y));
    float ang = acos(clamp(dot(rd, rimDir), -1.0, 1.0));
    col += vec3(0.5, 0.75, 1.6) * 5.0 * (1.0 - smoothstep(0.0, 0.012 + soft, abs(ang - 0.33)));
    col += vec3(0.3, 0.5, 1.0) * 0.35 * exp(-max(ang - 0.33, 0.0) * 6.0);
    col += vec3(0.05, 0.08, 0.16) * (1.0 - smoothstep(0.0, 0.33, ang));
    // A warm low glow and moon.
    col += vec3(1.5, 1.05, 0.6) * smoothstep(0.86 - rough * 0.3, 0.98, dot(rd, keyDir));
    col += vec3(1.6, 0.75, 0.3) * exp(-abs(rd.y - 0.02) * 11.0) * (0.3 + 0.7 * smoothstep(-0.6, 1.0, dot(rd.xz, keyDir.xz)));
  } else {
    // Daylight: blue sky, sun, hazy horizon.
    col = mix(vec3(0.55, 0.6, 0.7), vec3(0.12, 0.25, 0.6), smoothstep(0.0, 0.7, rd.y));
    col = mix(col, vec3(0.08, 0.07, 0.06), smoothstep(0.0, 0.15, -rd.y));
    float sun = max(dot(rd, keyDir), 0.0);
    col += keyCol * (pow(sun, 600.0 / (1.0 + 40.0 * rough)) * 4.0 + pow(sun, 8.0) * 0.08);
  }
  return col + vec3(background_R, 0.0, 0.0) * 0.25;
}

// Cook-Torrance (GGX, Smith-Schlick, Schlick), one light.
vec3 brdf_light(Surface s, vec3 v, vec3 l, vec3 lc) {
  vec3 h = normalize(v + l);
  float nl = max(dot(s.n, l), 0.0);
  float nv = max(dot(s.n, v), 1e-3);
  float nh = max(dot(s.n, h), 0.0);
  float vh = max(dot(v, h), 0.0);
  float a = max(s.rough * s.rough, 0.02);
  float a2 = a * a;
  float dd = nh * nh * (a2 - 1.0) + 1.0;
  float D = a2 / (PI * dd * dd);
  float k = (s.rough + 1.0) * (s.rough + 1.0) / 8.0;
  float G = nl / (nl * (1.0 - k) + k) * nv / (nv * (1.0 - k) + k);
  vec3 F0 = mix(vec3(0.04), s.albedo, s.metal);
  vec3 F = F0 + (1.0 - F0) * pow(1.0 - vh, 5.0);
  vec3 spec = D * G * F / (4.0 * nv * nl + 1e-4);
  vec3 kd = (1.0 - F) * (1.0 - s.metal);
  return (kd * s.albedo / PI + spec) * nl * lc;
}

// Split-sum environment fit.
vec3 env_brdf(vec3 F0, float nv, float rough) {
  const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
  const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
  vec4 r = rough * c0 + c1;
  float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
  vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
  return F0 * ab.x + ab.y;
}

// Relief at d, 0..1 cut; fp: footprint, radians.
float engraving(vec3 d, float fp, out vec3 tileValue) {
  const float BAND = 0.34;
  float lat = asin(clamp(d.y, -1.0, 1.0));
  float lon = atan(d.z, d.x);
  // Whole repeats, so the band has no seam.
  float repeats = max(floor(sphereColorScale + 0.5), 1.0);
  float h = 0.0;
  tileValue = vec3(0.0, 1.0, 0.5);
  if (abs(lat) < BAND) {
    tileValue = tile(vec2(lon, lat + 0.02) * repeats / (2.0 * PI));
    float width = 2.0 * PI / repeats / 64.0; // a texel
    h = smoothstep(0.62, 0.9, tileValue.r) * resolvable(fp, 1.6 * width);
    h *= smoothstep(-BAND, 0.02 - BAND, -abs(lat));
  }
  float edge = abs(lat) - BAND;
  h = max(h, cut_line(edge - 0.022, 0.006, fp));
  h = max(h, cut_line(edge - 0.048, 0.0035, fp));
  // Beads between the twin rim cuts.
  float bead = length(vec2((fract(lon * repeats * 6.0 / (2.0 * PI)) - 0.5) * 2.0 * PI / (repeats * 6.0), edge - 0.035));
  h = max(h, (1.0 - smoothstep(0.004, 0.007, bead)) * 0.6 * resolvable(fp, 0.01));

  float polar = 0.5 * PI - abs(lat); // from the nearer pole
  if (polar < 0.66) {
    float wave = sin(lon * 72.0 + 2.4 * sin(polar * 38.0));
    float spacing = 2.0 * PI / 72.0 * sin(max(polar, 0.05));
    float sun = smoothstep(0.45, 0.95, wave) * resolvable(fp, spacing * 0.5);
    h = max(h, sun * smoothstep(-0.62, -0.58, -polar) * smoothstep(0.1, 0.16, polar));
    h = max(h, cut_line(polar - 0.63, 0.007, fp));
    h = max(h, cut_line(polar - 0.6, 0.003, fp));
    // Rosette round the pole.
    float petals = abs(sin(lon * 4.0)) * 0.06 + 0.03;
    h = max(h, cut_line(polar - petals, 0.004, fp));
    h = max(h, cut_line(polar - 0.13, 0.004, fp));
  }
  return h * clamp(sphereColorA, 0.0, 1.0);
}

void gold_surface(inout Surface s, vec3 p, float fp, bool detail) {
  s.albedo = vec3(sphereColorR, sphereColorG, sphereColorB);
  s.metal = clamp(sphereMetallness, 0.0, 1.0);
  s.rough = clamp(sphereRoughness, 0.02, 1.0);
  vec3 d = sphereRot * s.n;
  vec3 tv;
  float h = engraving(d, fp / sphereR, tv);
  if (detail) {
    // Bump from the relief's slope.
    vec3 east = normalize(vec3(-d.z, 0.0, d.x) + vec3(1e-4, 0.0, 0.0));
    vec3 north = cross(d, east);
    const float e = 0.0015;
    vec3 unused;
    float he = engraving(normalize(d + east * e), fp / sphereR, unused);
    float hn = engraving(normalize(d + north * e), fp / sphereR, unused);
    vec3 dl = normalize(d - 0.0035 * ((he - h) * east + (hn - h) * north) / e);
    s.n = normalize(transpose(sphereRot) * dl);
  }
  // Cuts hold patina.
  s.albedo *= 1.0 - 0.55 * h;
  s.rough = clamp(s.rough + 0.35 * h + (tv.b - 0.3) * 0.12 + (1.0 - tv.g) * 0.08, 0.03, 1.0);
  s.cavity = 1.0 - 0.6 * h;
  if (scene == 4)
    s.emit = vec3(1.0, 0.45, 0.12) * h * (0.5 + 0.3 * sin(T * 2.0 + d.y * 6.0));
}

void floor_surface(inout Surface s, vec3 p, float fp) {
  vec2 q = p.xz;
  float r = length(q);
  if (scene == 4) {
    // Black glass, lit circles and ticks.
    s.albedo = vec3(0.006, 0.007, 0.009);
    s.rough = 0.25;
    float ticks = abs(fract(atan(q.y, q.x) * 24.0 / (2.0 * PI)) - 0.5);
    float lines = cut_line(r - 2.6, 0.012, fp) + cut_line(r - 3.45, 0.02, fp) + cut_line(r - 5.2, 0.01, fp);
    lines += (1.0 - smoothstep(0.03, 0.06, ticks)) * step(2.65, r) * step(r, 3.4) * cut_line(r - 3.02, 0.36, fp) * 0.7;
    s.emit = glowCol * lines * 0.9;
    return;
  }
  if (scene == 0 || scene == 1) {
    vec2 c = floor(q);
    s.albedo = vec3(0.3 + 0.25 * mod(c.x + c.y, 2.0));
    s.rough = 0.5;
    return;
  }
  // Polished stone tiles, grout, a gold seigaiha inlay.
  vec2 cell = floor(q / 1.5);
  vec2 f = fract(q / 1.5) - 0.5;
  float grout = smoothstep(0.487, 0.497, max(abs(f.x), abs(f.y))) * step(4.5, r);
  float v = hash12(cell);
  s.albedo = vec3(0.02, 0.018, 0.016) * (0.7 + 0.6 * v);
  s.rough = mix(0.12 + 0.12 * v, 0.75, grout);
  float inlay = smoothstep(0.65, 0.85, tile(q * 0.45).r) * resolvable(fp, 0.02) * (1.0 - smoothstep(4.1, 4.15, r));
  float rim = 1.0 - smoothstep(0.05, 0.06, abs(r - 4.33));
  float m = max(inlay, rim);
  s.albedo = mix(s.albedo, vec3(sphereColorR, sphereColorG, sphereColorB), m);
  s.metal = m;
  s.rough = mix(s.rough, 0.3, m);
}

Surface surface_at(vec3 p, vec3 n, float mat, float fp, bool detail) {
  Surface s = Surface(vec3(0.5), 0.0, 0.5, n, vec3(0.0), 1.0);
  if (mat == MAT_GOLD) {
    gold_surface(s, p, fp, detail);
  } else if (mat == MAT_FLOOR) {
    floor_surface(s, p, fp);
  } else if (mat == MAT_DARK) {
    s.albedo = scene == 4 ? vec3(0.16, 0.16, 0.17) : vec3(0.28, 0.18, 0.11);
    s.metal = 1.0;
    s.rough = 0.38;
  } else if (mat == MAT_GLOW) {
    s.albedo = vec3(0.0);
    s.emit = glowCol * (2.5 + 0.5 * sin(T * 1.5));
  } else if (mat == MAT_STONE) {
    s.albedo = vec3(0.42, 0.35, 0.28) * (0.85 + 0.15 * sin(p.x * 3.1 + sin(p.y * 2.3 + p.z * 1.7) * 2.0));
    s.rough = 0.55;
  } else if (mat == MAT_BRASS) {
    s.albedo = vec3(0.8, 0.62, 0.38);
    s.metal = 1.0;
    s.rough = 0.22;
  } else if (mat == MAT_CHROME) {
    s.albedo = vec3(0.9, 0.91, 0.93);
    s.metal = 1.0;
    s.rough = 0.12;
  }
  return s;
}

vec3 surface_normal(vec3 p, float t, float mat) { return mat == MAT_GOLD ? normalize(p - sphereC) : mat == MAT_FLOOR ? vec3(0.0, 1.0, 0.0) : calc_normal(p, t); }
vec3 apply_fog(vec3 col, float t) { return mix(fogCol, col, exp(-fogDensity * t)); }

// Cheap lighting of a reflection hit.
vec3 shade_reflected(vec3 p, vec3 rd, float t, float mat) {
  vec3 n = surface_normal(p, t, mat);
  Surface s = surface_at(p, n, mat, 0.004 * t, false);
  vec3 v = -rd;
  float occ = mat == MAT_GOLD ? 1.0 : sphere_occlusion(p, n);
  vec3 col = s.emit + brdf_light(s, v, keyDir, keyCol) * occ + brdf_light(s, v, rimDir, rimCol);
  col += s.albedo * (1.0 - s.metal) * mix(ambGround, ambSky, 0.5 + 0.5 * s.n.y) * s.cavity * occ;
  vec3 F0 = mix(vec3(0.04), s.albedo, s.metal);
  col += sky(reflect(rd, s.n), s.rough) * env_brdf(F0, max(dot(s.n, v), 1e-3), s.rough) * s.cavity;
  return apply_fog(col, t);
}

// Full lighting of a primary hit, one reflection.
vec3 shade(vec3 ro, vec3 rd, float t, float mat, float pixelAngle) {
  vec3 p = ro + rd * t;
  vec3 gn = surface_normal(p, t, mat);
  Surface s = surface_at(p, gn, mat, pixelAngle * t, true);
  vec3 v = -rd;
  float nv = max(dot(s.n, v), 1e-3);
  float ao = ambient_occlusion(p, gn) * s.cavity;
  vec3 col = s.emit;
  // No shadow where the key cannot reach, nor to a left sphere.
  sphereOn = mat != MAT_GOLD;
  floorOn = false;
  float shadow = dot(s.n, keyDir) > 0.0 ? soft_shadow(p + gn * 0.01, keyDir, 14.0, 9.0) : 0.0;
  sphereOn = floorOn = true;
  // Black glass: the key shows in reflections.
  col += brdf_light(s, v, keyDir, keyCol) * shadow * (mat == MAT_FLOOR && scene == 4 ? 0.05 : 1.0);
  col += brdf_light(s, v, rimDir, rimCol) * (0.4 + 0.6 * ao);
  col += s.albedo * (1.0 - s.metal) * mix(ambGround, ambSky, 0.5 + 0.5 * s.n.y) * ao;

  // One bounce, kept outside the true normal.
  vec3 r = reflect(rd, s.n);
  r = normalize(r + gn * max(0.02 - dot(r, gn), 0.0));
  vec3 ro2 = p + gn * 0.012;
  // Rough stone: a short march.
  vec2 hit = march(ro2, r, mat == MAT_STONE ? 10 : REFLECT_STEPS, 30.0, 0.003);
  vec3 refl = hit.y == MAT_SKY ? sky(r, s.rough) : shade_reflected(ro2 + r * hit.x, r, hit.x, hit.y);
  vec3 F0 = mix(vec3(0.04), s.albedo, s.metal);
  col += refl * env_brdf(F0, nv, s.rough) * min(ao * 1.3, 1.0);
  return apply_fog(col, t);
}

void setup_scene() {
  sphereC = vec3(0.0, 1.35, 0.0);
  sphereRot = rot_x(0.3 * sin(T * 0.11)) * rot_y(T * 0.21);
  keyDir = normalize(vec3(0.5, 0.9, 0.3));
  keyCol = vec3(3.0, 2.8, 2.5);
  rimDir = normalize(vec3(-0.7, 0.3, -0.6));
  rimCol = vec3(0.8, 0.9, 1.1);
  ambSky = vec3(0.25, 0.3, 0.4);
  ambGround = vec3(0.08, 0.07, 0.06);
  fogCol = vec3(0.5, 0.55, 0.65);
  fogDensity = 0.01;
  glowCol = vec3(1.0, 0.55, 0.2);
  setTop = setRadius = 1e9;
  for (int i = 0; i < 5; ++i)
    ringRot[i] = rot_x(0.18 * sin(T * 0.7 + float(i) - 2.0)); // cage; rings() reads all 5
  if (scene == 5) {
    setTop = 6.7; // the beam over the columns
    setRadius = 10.0; // the columns' bases
  } else if (scene == 4) {
    setTop = 4.1; // the gimbal's bound
    setRadius = 3.6; // the outer moon
  }
  if (scene == 5 || scene == 3) {
    // Hovering sphere, softbox, rim.
    sphereC = vec3(0.0, 1.62 + 0.05 * sin(T * 0.8), 0.0);
    keyDir = normalize(vec3(0.36, 1.0, 0.25));
    keyCol = vec3(3.4, 2.9, 2.3);
    rimDir = normalize(vec3(cos(2.3), 0.25, sin(2.3)));
    rimCol = vec3(1.2, 1.4, 1.8);
    ambSky = vec3(0.09, 0.07, 0.05);
    ambGround = vec3(0.03, 0.02, 0.015);
    fogCol = vec3(0.03, 0.022, 0.016);
    fogDensity = 0.035;
    glowCol = vec3(1.0, 0.5, 0.16);
  } else if (scene == 4) {
    // Moonlit: cool back, warm low fill.
    sphereC = vec3(0.0, 2.0, 0.0);
    sphereRot = rot_y(-T * 0.17) * rot_x(0.25);
    keyDir = normalize(vec3(0.7, 0.45, 0.55));
    keyCol = vec3(4.2, 3.2, 2.2);
    rimDir = normalize(vec3(-0.6, 0.28, -1.0));
    rimCol = vec3(1.6, 2.2, 3.6);
    ambSky = vec3(0.03, 0.05, 0.1);
    ambGround = vec3(0.01, 0.012, 0.02);
    fogCol = vec3(0.01, 0.018, 0.035);
    fogDensity = 0.04;
    glowCol = vec3(0.35, 0.75, 1.6);
    // Gimbal: rings turn within the next.
    ringRot[2] = rot_y(T * 0.23);
    ringRot[1] = rot_x(T * 0.41 + 0.6) * ringRot[2];
    ringRot[0] = rot_y(T * 0.67 + 1.1) * ringRot[1];
    for (int i = 0; i < 2; ++i) {
      float a = T * (0.5 - 0.22 * float(i)) + 3.0 * float(i);
      float rad = 2.6 + 0.7 * float(i);
      moonC[i] = vec3(cos(a) * rad, sphereC.y + 0.35 * sin(a * 1.3 + float(i)), sin(a) * rad);
    }
  } else if (scene == 2) {
    keyDir = normalize(vec3(-0.8, 0.25, 0.4));
    keyCol = vec3(3.2, 1.9, 1.1);
    fogCol = vec3(0.6, 0.35, 0.25);
  }
  for (int i = 0; i < 7; ++i) {
    float a = T * 0.12 + 2.0 * PI / 7.0 * float(i);
    coneDir[i] = vec2(cos(a), sin(a));
  }
}

// Camera set-up: 0 orbit, 1 low hero, 2 crane, 3 close.
void camera_setup(int id, float t, out vec3 eye, out vec3 target, out float focal) {
  if (id == 0) {
    float a = 0.7 + t * 0.11;
    eye = vec3(cos(a) * 6.6, 2.2 + 0.4 * sin(t * 0.21), sin(a) * 6.6);
    target = vec3(0.0, sphereC.y * 0.78, 0.0);
    focal = 1.9;
  } else if (id == 1) {
    float a = 2.5 - t * 0.09;
    eye = vec3(cos(a) * 3.7, 0.45 + 0.1 * sin(t * 0.3), sin(a) * 3.7);
    target = sphereC + vec3(0.0, 0.3, 0.0);
    focal = 1.45;
  } else if (id == 2) {
    float a = -0.6 + t * 0.13;
    eye = vec3(cos(a) * 3.6, 5.6 - 0.5 * sin(t * 0.17), sin(a) * 3.6);
    target = vec3(0.0, sphereC.y * 0.55, 0.0);
    focal = 1.6;
  } else {
    // Close, aimed past the limb.
    float a = 0.3 + t * 0.085;
    float d = 2.0 + 0.9 * (0.5 - 0.5 * cos(t * 0.26));
    eye = sphereC + vec3(cos(a) * d, 0.1 + 0.35 * sin(t * 0.31), sin(a) * d);
    target = sphereC + vec3(-sin(a), 0.0, cos(a)) * 0.8 + vec3(0.0, -0.12, 0.0);
    focal = 2.3;
  }
}

void main() {
  T = iTime;
  scene = sceneSelector < 0.99 ? 0 : sceneSelector < 1.99 ? 1 : sceneSelector < 2.99 ? 2
        : sceneSelector < 3.99 ? 3 : sceneSelector < 4.99 ? 4 : 5;
  setup_scene();
  // Blend set-ups, turn the eye round the target.
  vec3 e0, t0, e1, t1;
  float f0, f1;
  camera_setup(int(clamp(cam0 + 0.5, 0.0, 3.0)), T, e0, t0, f0);
  camera_setup(int(clamp(cam1 + 0.5, 0.0, 3.0)), T, e1, t1, f1);
  float m = clamp(camMix, 0.0, 1.0);
  m = m * m * (3.0 - 2.0 * m);
  vec3 target = mix(t0, t1, m);
  vec3 eye = target + rot_y(camAngleOffset) * (mix(e0, e1, m) - target);
  float focal = mix(f0, f1, m);
  // The eye stays above the floor.
  eye.y = max(eye.y, 0.08);
  vec3 fw = normalize(target - eye);
  vec3 rt = normalize(cross(fw, vec3(0.0, 1.0, 0.0)));
  vec3 up = cross(rt, fw);
  float aspect = iAspect > 0.0 ? iAspect : 16.0 / 9.0;
  vec2 uv = vec2(pos.x * aspect, pos.y);
  vec3 rd = normalize(uv.x * rt + uv.y * up + focal * fw);
  // A pixel's angle, 1024-line target.
  float pixelAngle = 2.0 / (1024.0 * focal);

  vec2 hit = march(eye, rd, MARCH_STEPS, FAR, 0.0004);
  vec3 col = hit.y == MAT_SKY ? apply_fog(sky(rd, 0.0), FAR * 0.35) : shade(eye, rd, hit.x, hit.y, pixelAngle);
  // No NaN into the bloom chain.
  col = any(isnan(col)) ? vec3(0.0) : max(col, vec3(0.0));

  co = vec4(col, 1.0);
  float luminance = dot(col, vec3(0.2126, 0.7152, 0.0722));
  bright = luminance > 1.0 ? co : vec4(0.0, 0.0, 0.0, 1.0);
}

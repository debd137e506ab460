#version 410 core
// Three rings turning through each other, ray-marched against their
// distance field, lit by one light. Colours above 1.0 are kept: the buffer
// holds half floats, and the post pass makes a glow of them.
uniform float time;      // show time, seconds
uniform float camera;    // the camera's distance from the centre
uniform float spin;      // radians the rings have turned
uniform float hue;       // 0 to 1 round the colour wheel
uniform float width;     // the target's size in pixels
uniform float height;
layout(location = 0) out vec4 co;

mat2 turn(float a)
{
    float c = cos(a), s = sin(a);
    return mat2(c, -s, s, c);
}

// A ring of radius r and thickness t about the y axis.
float ring(vec3 p, float r, float t)
{
    return length(vec2(length(p.xz) - r, p.y)) - t;
}

float scene(vec3 p)
{
    vec3 a = p, b = p, c = p;
    a.xy *= turn(spin);
    b.yz *= turn(spin * 1.3 + 1.5708);
    c.xz *= turn(spin * 0.7);
    c.xy *= turn(1.5708 + spin * 0.5);
    return min(ring(a, 1.6, 0.12), min(ring(b, 1.15, 0.12), ring(c, 0.7, 0.12)));
}

vec3 normal_at(vec3 p)
{
    vec2 e = vec2(0.001, 0.0);
    return normalize(vec3(scene(p + e.xyy) - scene(p - e.xyy),
                          scene(p + e.yxy) - scene(p - e.yxy),
                          scene(p + e.yyx) - scene(p - e.yyx)));
}

vec3 palette(float h)
{
    return 0.5 + 0.5 * cos(6.28318 * (h + vec3(0.0, 0.33, 0.67)));
}

void main()
{
    vec2 uv = (2.0 * gl_FragCoord.xy - vec2(width, height)) / height;
    // The camera circles slowly, looking at the centre.
    vec3 eye = vec3(0.0, 0.4, camera);
    eye.xz *= turn(time * 0.15);
    vec3 forward = normalize(-eye);
    vec3 side = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(side, forward);
    vec3 dir = normalize(forward * 1.8 + side * uv.x + up * uv.y);

    float t = 0.0;
    bool hit = false;
    for (int i = 0; i < 96 && t < 20.0; ++i) {
        float d = scene(eye + dir * t);
        if (d < 0.0005 * t) {
            hit = true;
            break;
        }
        t += d;
    }

    vec3 colour = vec3(0.02, 0.025, 0.05) * (1.2 - 0.5 * uv.y);
    if (hit) {
        vec3 p = eye + dir * t;
        vec3 n = normal_at(p);
        vec3 light = normalize(vec3(0.6, 0.8, 0.4));
        float diffuse = max(dot(n, light), 0.0);
        float shine = pow(max(dot(reflect(dir, n), light), 0.0), 32.0);
        float rim = pow(1.0 - max(dot(n, -dir), 0.0), 3.0);
        colour = palette(hue) * (0.15 + 1.2 * diffuse) + vec3(2.5 * shine) + palette(hue + 0.5) * rim;
    }
    co = vec4(colour, 1.0);
}

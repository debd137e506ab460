#version 410 core
// The picture on the screen: the rings' buffer with a glow of its bright
// parts, a vignette, a tone curve, the logo in a corner, and the fade.
uniform sampler2D scene;  // texture unit 1: the rings, in half floats
uniform sampler2D logo;   // texture unit 0: the logo, premultiplied, in linear colour
uniform float width;      // the screen's size in pixels
uniform float height;
uniform float glow;       // 0: none
uniform float fade;       // 0 black to 1 full
layout(location = 0) out vec4 co;

void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(width, height);
    vec3 colour = texture(scene, uv).rgb;

    // What is brighter than 1.0, gathered from three circles around the
    // pixel, the nearer ones weighing more.
    vec3 halo = vec3(0.0);
    for (int i = 0; i < 16; ++i) {
        float a = float(i) * 0.3927 + 0.2;
        vec2 offset = vec2(cos(a) * height / width, sin(a)) * 0.012;
        halo += max(texture(scene, uv + offset).rgb - 1.0, 0.0);
        halo += 0.6 * max(texture(scene, uv + 2.0 * offset).rgb - 1.0, 0.0);
        halo += 0.3 * max(texture(scene, uv + 3.5 * offset).rgb - 1.0, 0.0);
    }
    colour += halo * glow / 16.0;

    vec2 centre = uv - 0.5;
    colour *= 1.0 - 1.2 * dot(centre, centre);
    colour = 1.0 - exp(-1.5 * colour);

    // The logo, a fifth of the height, in the lower right corner. The
    // image's top row is the texture's row 0.
    float size = height * 0.2;
    vec2 at = (gl_FragCoord.xy - vec2(width - 1.2 * size, 0.2 * size)) / size;
    if (all(greaterThanEqual(at, vec2(0.0))) && all(lessThan(at, vec2(1.0)))) {
        vec4 mark = texture(logo, vec2(at.x, 1.0 - at.y));
        colour = colour * (1.0 - mark.a) + mark.rgb;
    }

    co = vec4(pow(colour, vec3(1.0 / 2.2)) * fade, 1.0);
}

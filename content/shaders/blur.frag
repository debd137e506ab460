#version 410 core
// One direction of the separable Gaussian that spreads the scene's bright
// parts into bloom; passes alternate vertical and horizontal.
layout(location = 0) in vec2 p;
layout(location = 0) out vec4 co;

uniform sampler2D image;
uniform float horizontal;   // 1.0: blur along x, anything else: along y
uniform float iTime;        // seconds; the show leaves it at 0.0 here
uniform float iAspect;      // screen width / height, 0.0 if not set

// Normalised 9 taps: centre, then 1 to 4 texels either side.
const float weight[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);

void main()
{
    vec2 uv = 0.5 + 0.5 * p;
    vec2 texel = 1.0 / vec2(textureSize(image, 0));
    vec2 step = horizontal == 1.0 ? vec2(texel.x, 0.0) : vec2(0.0, texel.y);

    vec3 sum = texture(image, uv).rgb * weight[0];
    for (int i = 1; i < 5; ++i) {
        sum += texture(image, uv + step * float(i)).rgb * weight[i];
        sum += texture(image, uv - step * float(i)).rgb * weight[i];
    }

    // Slow breathing of the glow when a time is fed; at 0.0 the factor is
    // exactly 1. Negative input never glows.
    float breathe = 1.0 + 0.04 * sin(iTime * 1.7 + iAspect);
    co = vec4(max(sum, vec3(0.0)) * breathe, 1.0);
}
//------------------------

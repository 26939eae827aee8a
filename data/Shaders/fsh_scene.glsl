#version 450
#extension GL_GOOGLE_include_directive : require

#include "scene_fragment.glsl"

void main() {
    vec3 n = surfaceNormal(worldNormal);
    vec3 v = toCamera(worldPosition);
    float diffuse = max(dot(n, lightDirection), 0.0);
    float specular = pow(max(dot(reflect(-lightDirection, n), v), 0.0), 24.0);
    // Light from below is the cool bounce of the station's floor.
    float bounce = max(-n.y, 0.0) * 0.15;

    vec3 base = vec3(0.62, 0.64, 0.70);
    vec3 color = base * (0.12 + 0.85 * diffuse) + vec3(0.25, 0.35, 0.5) * bounce + vec3(0.35) * specular;

    float distance = length(frame.cameraPosition - worldPosition);
    float fog = 1.0 - exp(-distance * 0.004);
    color = mix(color, vec3(0.05, 0.07, 0.10), clamp(fog, 0.0, 1.0));

    outColor = vec4(applyGamma(color), 1.0);
}

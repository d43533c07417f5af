// The demo scene: a glossy sphere, a rainbow ring around it and a checkered
// floor below, each splat drawn from a counter-based random generator so any
// splat can be made on its own.
#include "demo_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qorm::tools {
namespace {

constexpr float kC0 = 0.28209479177387814f;
constexpr float kPi = std::numbers::pi_v<float>;

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform in [0, 1), from the top 24 bits.
float uniform(std::uint64_t& state) { return static_cast<float>(splitmix(state) >> 40) * (1.0f / 16777216.0f); }

struct Vec3 {
  float x, y, z;
};

Vec3 hue_to_rgb(float h) {  // h in [0, 1): a saturated rainbow
  auto channel = [&](float offset) {
    float t = std::fabs(std::fmod(h * 6.0f + offset, 6.0f) - 3.0f) - 1.0f;
    return std::clamp(t, 0.0f, 1.0f);
  };
  return {channel(0.0f), channel(4.0f), channel(2.0f)};
}

// Quaternion (w, x, y, z) turning the local x axis onto unit vector `d`.
std::array<float, 4> quat_from_x_to(Vec3 d) {
  const float w = 1.0f + d.x;  // 1 + dot(x, d)
  if (w < 1e-6f) return {0.0f, 0.0f, 0.0f, 1.0f};  // opposite: half turn about z
  const float n = std::sqrt(w * w + d.z * d.z + d.y * d.y);
  return {w / n, 0.0f, -d.z / n, d.y / n};  // axis = x × d = (0, -d.z, d.y)
}

void set_splat(brisa::PlySplatRecord& r, Vec3 pos, Vec3 normal, Vec3 rgb, float opacity, Vec3 scale,
               std::array<float, 4> quat, Vec3 tint) {
  auto& v = r.values;
  v[0] = pos.x, v[1] = pos.y, v[2] = pos.z;
  v[3] = normal.x, v[4] = normal.y, v[5] = normal.z;
  const float c[3] = {rgb.x, rgb.y, rgb.z};
  for (int i = 0; i < 3; ++i) v[brisa::PlySplatRecord::kFdc + i] = (c[i] - 0.5f) / kC0;
  // Degree-1 terms along the normal give a view-dependent sheen, degree-2
  // terms a faint tint shift; channel-major: red 0-14, green 15-29, blue 30-44.
  const float t[3] = {tint.x, tint.y, tint.z};
  const float n[3] = {normal.y, normal.z, normal.x};  // the (y, z, x) order of degree-1 basis functions
  for (int ch = 0; ch < 3; ++ch) {
    float* rest = &v[brisa::PlySplatRecord::kFrest + 15 * ch];
    for (int k = 0; k < 3; ++k) rest[k] = -0.35f * t[ch] * n[k];
    for (int k = 3; k < 8; ++k) rest[k] = 0.05f * t[ch] * ((k % 2) ? 1.0f : -1.0f);
  }
  v[brisa::PlySplatRecord::kOpacity] = opacity;
  v[brisa::PlySplatRecord::kScale] = std::log(scale.x);
  v[brisa::PlySplatRecord::kScale + 1] = std::log(scale.y);
  v[brisa::PlySplatRecord::kScale + 2] = std::log(scale.z);
  for (int i = 0; i < 4; ++i) v[brisa::PlySplatRecord::kRot + i] = quat[i];
}

}  // namespace

brisa::PlySplatRecord demo_splat(std::uint64_t index, std::uint64_t count, std::uint64_t seed) {
  std::uint64_t state = seed * 0xD1B54A32D192ED03ull ^ (index + 1) * 0x9E3779B97F4A7C15ull;
  splitmix(state);
  brisa::PlySplatRecord r;
  const Vec3 centre{0.0f, 0.0f, 4.0f};
  const double part = count ? static_cast<double>(index) / static_cast<double>(count) : 0.0;

  if (part < 0.4) {
    // A glossy sphere, blue-violet at the top fading to orange at the bottom.
    const float u = uniform(state), w = uniform(state);
    const float cos_t = 1.0f - 2.0f * u, sin_t = std::sqrt(std::max(0.0f, 1.0f - cos_t * cos_t));
    const float phi = 2.0f * kPi * w;
    const Vec3 n{sin_t * std::cos(phi), cos_t, sin_t * std::sin(phi)};
    const float radius = 0.75f;
    const float mix = 0.5f + 0.5f * n.y;  // y points down
    const Vec3 rgb{0.25f + 0.7f * mix, 0.3f + 0.25f * mix, 0.9f - 0.7f * mix};
    const Vec3 tangent{-std::sin(phi), 0.0f, std::cos(phi)};
    set_splat(r, {centre.x + radius * n.x, centre.y + radius * n.y, centre.z + radius * n.z}, n, rgb, 2.5f,
              {0.06f, 0.045f, 0.012f}, quat_from_x_to(tangent), {0.6f, 0.6f, 0.6f});
  } else if (part < 0.75) {
    // A rainbow ring around the sphere, tilted towards the camera; each splat
    // is stretched along the ring.
    const float a = 2.0f * kPi * uniform(state);
    const float tube = 2.0f * kPi * uniform(state);
    const float big = 1.35f, small = 0.09f;
    const float tilt = 0.45f;
    const Vec3 flat{(big + small * std::cos(tube)) * std::cos(a), small * std::sin(tube),
                    (big + small * std::cos(tube)) * std::sin(a)};
    const Vec3 pos{flat.x, flat.y * std::cos(tilt) - flat.z * std::sin(tilt),
                   flat.y * std::sin(tilt) + flat.z * std::cos(tilt)};
    const Vec3 t0{-std::sin(a), 0.0f, std::cos(a)};
    const Vec3 tangent{t0.x, -t0.z * std::sin(tilt), t0.z * std::cos(tilt)};
    const Vec3 n{std::cos(tube) * std::cos(a), std::sin(tube), std::cos(tube) * std::sin(a)};
    set_splat(r, {centre.x + pos.x, centre.y + pos.y, centre.z + pos.z}, n, hue_to_rgb(a / (2.0f * kPi)), 3.0f,
              {0.08f, 0.025f, 0.025f}, quat_from_x_to(tangent), {0.4f, -0.3f, 0.5f});
  } else {
    // A checkered floor below (y down), flat splats.
    const float x = -3.0f + 6.0f * uniform(state);
    const float z = -3.0f + 6.0f * uniform(state);
    const bool dark = (static_cast<int>(std::floor(x * 1.5f)) + static_cast<int>(std::floor(z * 1.5f))) & 1;
    const float shade = dark ? 0.22f : 0.78f;
    const float jitter = 0.05f * (uniform(state) - 0.5f);
    set_splat(r, {centre.x + x, centre.y + 1.3f, centre.z + z}, {0.0f, -1.0f, 0.0f},
              {shade + jitter, shade + jitter, shade * 0.95f + jitter}, 1.5f, {0.07f, 0.004f, 0.07f},
              {1.0f, 0.0f, 0.0f, 0.0f}, {0.15f, 0.15f, 0.15f});
  }
  return r;
}

PlyCamera demo_camera() {
  return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {900, 0, 640, 0, 900, 360, 0, 0, 1}, {1280, 720}};
}

}  // namespace qorm::tools

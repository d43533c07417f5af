// qorm-info: reads a splat PLY file the way the application's scene load does
// (camera metadata with silent defaults, the splats, the scene radius and the
// fitted camera) and prints what it found.
//   qorm-info FILE [--json [--gaussians]] [--packed OUT]
// The first text line, and the JSON "status", is the load's status text:
// "Loaded NAME (N gaussians)" or "Error: <load error>" (exit status 1).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/scene/load_gaussians.h"
#include "app/scene/terminal_progress.h"
#include "app/camera/scene_framing.h"
#include "brisa/scene/packing.h"
#include "brisa/scene/ply_number_text.h"
#include "platform/log.h"
#include "platform/utf8_text.h"
#include "platform/version.h"
#include "brisa/scene/ply_metadata.h"
#include "platform/path_text.h"
#include "platform/program_start.h"

namespace {

// Floats are written as the shortest text that reads back to the same single
// value; NaN and infinities as null.
using Json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

template <class Range>
Json array_of(const Range& values) {
  Json a = Json::array();
  for (auto v : values) a.push_back(v);
  return a;
}

template <class Range>
std::string list_text(const Range& values) {
  std::string s = "[";
  for (auto v : values) {
    if (s.size() > 1) s += ", ";
    s += brisa::plain_float_text(v);
  }
  return s + "]";
}

Json gaussian_json(const brisa::Gaussian& g) {
  Json sh = Json::array();
  for (const auto& c : g.sh) sh.push_back(array_of(c));
  return Json{{"rotation", array_of(g.rotation)},
              {"position", array_of(g.position)},
              {"color", array_of(g.color)},
              {"sh", std::move(sh)},
              {"scale", array_of(g.scale)}};
}

// JSON strings must be UTF-8; a file name need not be. Bytes that are not
// part of well-formed UTF-8 are written as the four characters \xHH.
std::string escape_non_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (const qorm::Utf8Char c = qorm::decode_utf8(s.substr(i)); c.valid) {
      out.append(s.substr(i, c.length));
      i += c.length;
    } else {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  return out;
}

int usage() {
  std::fprintf(stderr, "usage: qorm-info FILE [--json [--gaussians]] [--packed OUT]\n");
  return 2;
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
  std::vector<std::string> args = qorm::platform::start_program(raw_argc, raw_argv);
  std::vector<char*> argv_utf8 = qorm::platform::argv_pointers(args);
  const int argc = static_cast<int>(args.size());
  char** argv = argv_utf8.data();
  if (const auto status = qorm::answer_version_request(args, "qorm-info")) return *status;
  qorm::log::init();
  std::optional<std::string> file, packed_path;
  bool json = false, with_gaussians = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json") json = true;
    else if (arg == "--gaussians") with_gaussians = true;
    else if (arg == "--packed" && i + 1 < argc) packed_path = argv[++i];
    else if (!arg.starts_with("--") && !file) file = std::string(arg);
    else return usage();
  }
  if (!file) return usage();
  const std::filesystem::path path = qorm::path_from_utf8(*file);

  // As the scene load: metadata first (defaults on any failure), then splats.
  const auto read_meta = qorm::read_scene_metadata(path);
  const brisa::PlyMetadata meta = read_meta ? *read_meta : brisa::PlyMetadata{};
  // The loaded splats are kept only when they are printed; otherwise the
  // splats are packed as they are read (what the scene load does), which
  // also serves the radius and --packed.
  std::optional<brisa::Gaussians> gaussians;
  brisa::PackedArray packed;
  std::optional<std::string> error;
  std::uint64_t count = 0;
  if (with_gaussians) {
    auto splats = qorm::load_gaussians_showing_progress(path, qorm::memory_splat_capacity(sizeof(brisa::Gaussian)));
    if (splats) {
      count = splats->size();
      gaussians = std::move(*splats);
    } else {
      error = splats.error();
    }
  } else {
    auto splats = qorm::load_packed_gaussians_showing_progress(path, [&packed](std::uint64_t n) {
      packed = brisa::PackedArray(static_cast<std::size_t>(n));
      return packed.span();
    }, qorm::memory_splat_capacity(sizeof(brisa::PackedGaussian)));
    if (splats) {
      count = *splats;
    } else {
      error = splats.error();
    }
  }
  const bool loaded = !error;
  const std::string status =
      loaded ? fmt::format("Loaded {} ({} gaussians)", qorm::path_to_utf8(path.filename()), count) : "Error: " + *error;
  std::optional<float> radius;
  std::optional<qorm::CameraState> camera;
  if (loaded) {
    radius = gaussians ? qorm::scene_radius(*gaussians) : qorm::scene_radius(packed.span());
    camera = qorm::fit_camera(meta, *radius);
  }

  if (json) {
    Json out = {{"status", escape_non_utf8(status)},
                {"count", loaded ? Json(count) : Json(nullptr)},
                {"metadata",
                 {{"extrinsic", array_of(meta.extrinsic)},
                  {"intrinsic", array_of(meta.intrinsic)},
                  {"image_size", array_of(meta.image_size)}}},
                {"radius", radius ? Json(*radius) : Json(nullptr)},
                {"camera", camera ? Json{{"view", array_of(camera->view)},
                                         {"fov_y", camera->fov_y},
                                         {"aspect", camera->aspect},
                                         {"z_near", camera->z_near},
                                         {"z_far", camera->z_far}}
                                  : Json(nullptr)}};
    if (with_gaussians) {
      Json all = Json::array();
      if (gaussians) {
        for (const auto& g : *gaussians) all.push_back(gaussian_json(g));
      }
      out["gaussians"] = std::move(all);
    }
    std::cout << out.dump() << '\n';
  } else {
    std::cout << status << '\n';
    std::cout << "extrinsic: " << list_text(meta.extrinsic) << '\n';
    std::cout << "intrinsic: " << list_text(meta.intrinsic) << '\n';
    std::cout << "image_size: " << meta.image_size[0] << 'x' << meta.image_size[1] << '\n';
    if (loaded) {
      std::cout << "radius: " << brisa::plain_float_text(*radius) << '\n';
      std::cout << "camera view (column-major): " << list_text(camera->view) << '\n';
      std::cout << "camera fov_y: " << brisa::plain_float_text(camera->fov_y)
                << ", aspect: " << brisa::plain_float_text(camera->aspect)
                << ", z_near: " << brisa::plain_float_text(camera->z_near)
                << ", z_far: " << brisa::plain_float_text(camera->z_far) << '\n';
    }
  }
  std::cout.flush();

  if (loaded && packed_path) {
    if (gaussians) {
      const auto records = brisa::pack_gaussians(*gaussians);
      packed = brisa::PackedArray(records.size());
      std::copy(records.begin(), records.end(), packed.span().begin());
    }
    std::ofstream out(qorm::path_from_utf8(*packed_path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.span().data()),
              static_cast<std::streamsize>(packed.size() * sizeof(brisa::PackedGaussian)));
    out.close();
    if (!out) {
      std::fprintf(stderr, "Error: cannot write %s\n", packed_path->c_str());
      return 1;
    }
  }
  return loaded ? 0 : 1;
}

// make-demo-scene: writes the demo splat scene as a PLY file.
//   make-demo-scene OUT.ply [--count N] [--seed S]
//                   [--format binary_little_endian|binary_big_endian|ascii|shuffled]
//                   [--camera | --no-camera]
// The camera elements follow the vertex element; by default they are written
// for the little-endian layouts only, since the metadata scan reads every
// body as little-endian binary.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "lib/demo_scene.h"
#include "lib/ply_writer.h"
#include "platform/path_text.h"
#include "platform/program_start.h"

namespace {

// Returns the exit code, so main can report and leave in one statement; failures to create or
// write the file go through here too.
int usage(const char* message) {
  std::fprintf(stderr,
               "Error: %s\nusage: make-demo-scene OUT.ply [--count N] [--seed S] "
               "[--format binary_little_endian|binary_big_endian|ascii|shuffled] [--camera|--no-camera]\n",
               message);
  return 1;
}

std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be digits: "12x" stops early at the x, while "-1", "+1" and the empty
  // string match nothing. A value above 64 bits sets ec.
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
  std::vector<std::string> args = qorm::platform::start_program(raw_argc, raw_argv);
  std::vector<char*> argv_utf8 = qorm::platform::argv_pointers(args);
  const int argc = static_cast<int>(args.size());
  // argv points into argv_utf8 and the loop below views the strings through it, so neither vector
  // may change while arguments are parsed.
  char** argv = argv_utf8.data();
  using namespace qorm::tools;
  std::optional<std::string> out_path;
  std::uint64_t count = 6000, seed = 1;
  PlyWriteFormat format = PlyWriteFormat::BinaryLittleEndian;
  // Empty means that neither camera option was given, so the format decides; otherwise the last
  // one given wins.
  std::optional<bool> camera;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--count" || arg == "--seed") {
      // The next argument is consumed as the value whatever it looks like, so "--count --seed"
      // fails as a bad number.
      const auto v = has_value ? number(argv[++i]) : std::nullopt;
      if (!v) return usage("--count and --seed take an unsigned number");
      (arg == "--count" ? count : seed) = *v;
    } else if (arg == "--format") {
      const auto f = has_value ? parse_ply_write_format(argv[++i]) : std::nullopt;
      if (!f) return usage("unknown --format");
      format = *f;
    } else if (arg == "--camera" || arg == "--no-camera") {
      camera = arg == "--camera";
    } else if (!arg.starts_with("--") && !out_path) {
      out_path = std::string(arg);
    } else {
      return usage(("unexpected argument " + std::string(arg)).c_str());
    }
  }
  if (!out_path) return usage("no output file given");
  // Decided after the loop, so --format may stand anywhere among the arguments.
  if (!camera) camera = format == PlyWriteFormat::BinaryLittleEndian || format == PlyWriteFormat::Shuffled;

  // Binary mode keeps Windows from putting a '\r' before each 0x0A byte, which would shift the
  // float data.
  std::ofstream out(qorm::path_from_utf8(*out_path), std::ios::binary | std::ios::trunc);
  if (!out) return usage(("cannot create " + *out_path).c_str());
  // Splats are made one at a time as they are written, so memory use doesn't grow with the count.
  // The count is passed along because a splat's share of it picks its shape: of 6000, 0-2399 form
  // the sphere, 2400-4499 the ring and the rest the floor.
  const bool ok = write_splat_ply(
      out, count, [&](std::uint64_t i) { return demo_splat(i, count, seed); }, format,
      *camera ? std::optional(demo_camera()) : std::nullopt);
  // Closed before the check, since closing can itself fail and sets the stream's error state.
  out.close();
  if (!ok || !out) return usage(("failed writing " + *out_path).c_str());
  return 0;
}

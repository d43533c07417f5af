// qorm-convert: writes the splat scene of one file into another, in the
// format the output's name asks for (.ply, .compressed.ply, .spz, .sog or
// .splat), by convert_scene_file.
//   qorm-convert IN OUT
// Prints "Wrote OUT (N splats)" on success; "Error: <text>" on standard
// error and exit status 1 on failure, the usage and status 2 on bad
// arguments.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/scene/scene_name.h"
#include "app/scene/terminal_progress.h"
#include "brisa/scene/scene_file_writer.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "platform/program_start.h"
#include "platform/version.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: qorm-convert IN OUT\n"
               "  OUT's ending picks the format: .ply, .compressed.ply, .spz, .sog or .splat\n");
  return 2;
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
  const std::vector<std::string> args = qorm::platform::start_program(raw_argc, raw_argv);
  if (const auto status = qorm::answer_version_request(args, "qorm-convert")) return *status;
  qorm::log::init();
  std::vector<std::string_view> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with("--")) return usage();
    files.push_back(args[i]);
  }
  if (files.size() != 2) return usage();
  const std::filesystem::path in = qorm::path_from_utf8(files[0]);
  const std::filesystem::path out = qorm::path_from_utf8(files[1]);

  brisa::WriteProgress progress;
  qorm::Expected<std::uint64_t, std::string> written = std::uint64_t{0};
  {
    qorm::TerminalProgress bar(progress, qorm::scene_file_name(out));
    written = brisa::convert_scene_file(in, out, {}, &progress);
  }
  if (!written) {
    std::fprintf(stderr, "Error: %s\n", written.error().c_str());
    return 1;
  }
  std::printf("Wrote %s (%llu splats)\n", qorm::path_to_utf8(out).c_str(), static_cast<unsigned long long>(*written));
  return std::fflush(stdout) == 0 ? 0 : 1;
}

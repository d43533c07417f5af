// load_gaussians: file opening and error texts around the splat reader.
#include "app/load_gaussians.h"

#include "brisa/ply_buffered_reader.h"
#include "brisa/ply_source.h"
#include "brisa/ply_splat_reader.h"

#include <cstdlib>
#include <optional>

namespace qorm {

std::uint32_t test_read_delay_ms() {
  const char* text = std::getenv("QORM_TEST_READ_DELAY_MS");
  return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

Expected<brisa::Gaussians, std::string> load_gaussians(const std::filesystem::path& path,
                                                       brisa::ReadProgress* progress) {
  auto file = brisa::FileSource::open(path);
  if (!file) return unexpected("Cannot open file: " + file.error());
  std::optional<brisa::ObservedSource> observed;
  if (progress) observed.emplace(*file, *progress);
  brisa::BufferedReader reader(observed ? static_cast<brisa::ByteSource&>(*observed) : *file);
  auto gaussians = brisa::parse_splat_ply(reader);
  if (!gaussians) return unexpected("PLY parse error: " + gaussians.error().message());
  return std::move(gaussians).value();
}

}  // namespace qorm

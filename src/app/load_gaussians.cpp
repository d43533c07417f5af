// load_gaussians: file opening and error texts around the splat reader.
#include "app/load_gaussians.h"

#include "brisa/ply_buffered_reader.h"
#include "brisa/ply_source.h"
#include "brisa/ply_splat_reader.h"

#include <optional>

namespace qorm {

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

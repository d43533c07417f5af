// load_gaussians: file opening and error texts around the splat reader.
#include "app/load_gaussians.h"

#include "brisa/ply_buffered_reader.h"
#include "brisa/ply_source.h"
#include "brisa/ply_splat_reader.h"

namespace qorm {

Expected<brisa::Gaussians, std::string> load_gaussians(const std::filesystem::path& path) {
  auto file = brisa::FileSource::open(path);
  if (!file) return unexpected("Cannot open file: " + file.error());
  brisa::BufferedReader reader(*file);
  auto gaussians = brisa::parse_splat_ply(reader);
  if (!gaussians) return unexpected("PLY parse error: " + gaussians.error().message());
  return std::move(gaussians).value();
}

}  // namespace qorm

// The SH degree of a scene, the output format by name, and the dispatch to
// the format's encoder.
#include "brisa/scene/scene_writer.h"

#include <algorithm>
#include <cctype>

namespace brisa {

// Answers the two questions that come before a scene is written, which SH degree it needs and
// which format its file name asks for, and then hands the splats to that format's encoder. The
// functions share no state; the caller passes the degree on in SceneWriteOptions.
int scene_sh_degree(const Gaussians& gaussians) {
  // Band b holds coefficients b*b - 1 .. (b+1)*(b+1) - 2 of Gaussian::sh.
  int degree = 0;
  for (const Gaussian& g : gaussians) {
    // degree * (degree + 2) is the first coefficient above the bands already found (0, 3, 8), so
    // each splat is searched only for something that would raise the degree.
    for (int k = 14; k >= degree * (degree + 2); --k) {
      if (g.sh[k][0] != 0.0f || g.sh[k][1] != 0.0f || g.sh[k][2] != 0.0f) {
        degree = k >= 8 ? 3 : k >= 3 ? 2 : 1;
        break;
      }
    }
    if (degree == 3) break;
  }
  return degree;
}

std::optional<SplatFormat> splat_format_for_output(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  // The unsigned char parameter matters, as std::tolower is undefined for negative values.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto ends_with = [&](std::string_view ending) { return name.ends_with(ending); };
  if (ends_with(".compressed.ply")) return SplatFormat::CompressedPly;
  if (ends_with(".ply")) return SplatFormat::Ply;
  if (ends_with(".spz")) return SplatFormat::Spz;
  if (ends_with(".sog")) return SplatFormat::Sog;
  if (ends_with(".splat")) return SplatFormat::Splat;
  return std::nullopt;
}

qorm::Expected<std::monostate, std::string> write_splat_scene(SplatFormat format, const Gaussians& gaussians,
                                                              const SceneWriteOptions& options, ByteSink& sink) {
  switch (format) {
    case SplatFormat::Ply: return write_ply(gaussians, options, sink);
    case SplatFormat::CompressedPly: return write_compressed_ply(gaussians, options, sink);
    case SplatFormat::Spz: return write_spz(gaussians, options, sink);
    case SplatFormat::Sog: return write_sog(gaussians, options, sink);
    case SplatFormat::Splat: return write_splat(gaussians, options, sink);
  }
  // Reached only when format holds none of the enumerators above.
  return qorm::unexpected(std::string("unknown scene format"));
}

}  // namespace brisa

// Writing a splat scene in any of the five formats the program reads. One
// encoder per format, each in its own file beside its reader; this header
// declares them and the choice of format by the output name.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brisa/scene/byte_sink.h"
#include "brisa/scene/gaussian.h"
#include "brisa/scene/ply_camera_elements.h"
#include "brisa/scene/splat_scene_reader.h"
#include "brisa/scene/write_progress.h"
#include "platform/expected.h"

namespace brisa {

// What every encoder is given besides the splats.
struct SceneWriteOptions {
  // Spherical-harmonics degree to write (0-3): the bands 1..degree of
  // Gaussian::sh are written, the rest dropped. scene_sh_degree gives the
  // degree a loaded scene carries.
  int sh_degree = 0;
  // Counted in splats written; checked for a cancel between pieces
  // (a cancelled write fails with kCancelledText). May be null.
  WriteProgress* progress = nullptr;
  // PLY output only: elements written after the splats, unchanged (the
  // photograph camera of a PLY source, read_ply_camera_elements). Others
  // ignore them.
  std::vector<PlyRawElement> ply_extra_elements;
};

// The highest band with any non-zero coefficient in `gaussians` (0 when
// every SH entry is zero).
int scene_sh_degree(const Gaussians& gaussians);

// The format a file named `path` is written in: by its name's ending, any
// case, ".compressed.ply" tested before ".ply"; nullopt for other names.
std::optional<SplatFormat> splat_format_for_output(const std::filesystem::path& path);

// The encoders. Each writes the whole file into `sink` and fails with a
// text for the user (the sink's error, kCancelledText, or what the format
// cannot hold: "SPLAT holds at most ..." and the like).
qorm::Expected<std::monostate, std::string> write_ply(const Gaussians& gaussians, const SceneWriteOptions& options,
                                                      ByteSink& sink);
qorm::Expected<std::monostate, std::string> write_compressed_ply(const Gaussians& gaussians,
                                                                 const SceneWriteOptions& options, ByteSink& sink);
qorm::Expected<std::monostate, std::string> write_spz(const Gaussians& gaussians, const SceneWriteOptions& options,
                                                      ByteSink& sink);
qorm::Expected<std::monostate, std::string> write_sog(const Gaussians& gaussians, const SceneWriteOptions& options,
                                                      ByteSink& sink);
qorm::Expected<std::monostate, std::string> write_splat(const Gaussians& gaussians, const SceneWriteOptions& options,
                                                        ByteSink& sink);

// The encoder for `format`.
qorm::Expected<std::monostate, std::string> write_splat_scene(SplatFormat format, const Gaussians& gaussians,
                                                              const SceneWriteOptions& options, ByteSink& sink);

}  // namespace brisa

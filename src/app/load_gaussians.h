// The application's splat file load: one call from a path to the scene's
// Gaussians or the one line the status bar shows.
#pragma once
#include <filesystem>
#include <string>

#include "brisa/gaussian.h"
#include "platform/expected.h"
#include "ply_loader.h"

namespace qorm {

// Reads the splats of the scene file at `path` (PLY, compressed PLY, SPZ, SOG
// or .splat; the reader is chosen by content, else by extension) through an
// 8192-byte buffered reader. Errors: "Cannot open file: <system text> (os
// error N)" or "<format> parse error: <reader's text>", the format one of
// "PLY", "Compressed PLY", "SPZ", "SOG", "SPLAT". The file is closed before
// returning.
Expected<brisa::Gaussians, std::string> load_gaussians(const std::filesystem::path& path);

// True when load_gaussians would read `path` as a PLY file (plain or
// compressed): its content starts with "ply", or it has no known signature
// and no other format's extension. False also when it cannot be opened.
bool is_ply_file(const std::filesystem::path& path);

// The camera metadata of a PLY file (read_ply_metadata); any other format
// carries none and gets an error, so that the caller uses the defaults.
Expected<PlyMetadata, std::string> read_scene_metadata(const std::filesystem::path& path);

}  // namespace qorm

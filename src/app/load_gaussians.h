// The application's splat file load: one call from a path to the scene's
// Gaussians or the one line the status bar shows.
#pragma once
#include <filesystem>
#include <string>

#include "brisa/gaussian.h"
#include "platform/expected.h"

namespace qorm {

// Reads the splats of the PLY file at `path` through an 8192-byte buffered
// reader. Errors: "Cannot open file: <system text> (os error N)" or
// "PLY parse error: <reader's text>". The file is closed before returning.
Expected<brisa::Gaussians, std::string> load_gaussians(const std::filesystem::path& path);

}  // namespace qorm

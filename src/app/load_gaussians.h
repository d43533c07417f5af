// The application's splat file load: one call from a path to the scene's
// Gaussians or the one line the status bar shows.
#pragma once
#include <filesystem>
#include <string>

#include "brisa/gaussian.h"
#include "brisa/read_progress.h"
#include "platform/expected.h"

namespace qorm {

// Reads the splats of the PLY file at `path` through an 8192-byte buffered
// reader. Errors: "Cannot open file: <system text> (os error N)" or
// "PLY parse error: <reader's text>". The file is closed before returning.
//
// The one place the application reads a scene file. With `progress`, the
// bytes read are counted there (its total set to the file's size), and a
// cancel stops the read: the error is then "PLY parse error: Cancelled"
// and progress->cancelled() tells it apart.
Expected<brisa::Gaussians, std::string> load_gaussians(const std::filesystem::path& path,
                                                       brisa::ReadProgress* progress = nullptr);

// Milliseconds from the environment variable QORM_TEST_READ_DELAY_MS (0
// without it): the delay tests of slow loads put on every observed read.
std::uint32_t test_read_delay_ms();

}  // namespace qorm

// Fixed settings of the ml-sharp tool integration.
#pragma once
#include <string_view>

namespace qorm {

// Public source repository of the ml-sharp tool, cloned by the setup and
// named in the about text. The macro exists only so that text literals can
// be joined with it at compile time; code uses kSharpRepoUrl.
#define QORM_SHARP_REPO_URL "https://github.com/apple/ml-sharp"
inline constexpr std::string_view kSharpRepoUrl = QORM_SHARP_REPO_URL;

// The tool folder, relative to the process's current working directory (not
// to the executable's folder): the clone, home of the virtual environment,
// and the working directory of pip and of the tool.
inline constexpr std::string_view kSharpDir = "ml-sharp";

// The tool's executable in the environment, tried in this order; used
// exactly as written, on every platform.
inline constexpr std::string_view kSharpExeWindows = "ml-sharp/.venv/Scripts/sharp.exe";
inline constexpr std::string_view kSharpExePosix = "ml-sharp/.venv/bin/sharp";

// The tool command when no installed executable was found: a bare name,
// looked up on the executable search path when run.
inline constexpr std::string_view kSharpBareName = "sharp";

}  // namespace qorm

// Where the virtual environment keeps its programs on this platform, and
// which Python interpreter names the setup tries. Windows keeps "Scripts\"
// and "python"; Linux and macOS keep "bin/" and, where "python" cannot be
// started (Debian and macOS ship only "python3"), fall back to "python3".
#pragma once
#include <array>
#include <filesystem>
#include <string_view>

#include "sharp/sharp_settings.h"

namespace qorm::tool_layout {

// "ml-sharp" joined with ".git": its presence means the clone is done.
inline std::filesystem::path git_dir() { return std::filesystem::path(kSharpDir) / ".git"; }

// "ml-sharp" joined with ".venv": the Python virtual environment.
inline std::filesystem::path venv_dir() { return std::filesystem::path(kSharpDir) / ".venv"; }

#ifdef _WIN32
// The environment's pip, relative to the process's working directory.
inline std::filesystem::path venv_pip() { return std::filesystem::path(kSharpDir) / ".venv/Scripts/pip.exe"; }
// Interpreter names tried in order; the next is tried only when the one
// before cannot be started.
inline constexpr std::array<std::string_view, 1> kPythonNames{"python"};
#else
inline std::filesystem::path venv_pip() { return std::filesystem::path(kSharpDir) / ".venv/bin/pip"; }
inline constexpr std::array<std::string_view, 2> kPythonNames{"python", "python3"};
#endif

}  // namespace qorm::tool_layout

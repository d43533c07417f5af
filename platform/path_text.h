// Paths as UTF-8 text, the program's one encoding for names: what a user
// typed, a dialog or a drop returned, the command line, a JSON file. On
// Linux a path is its bytes; on Windows it is UTF-16 and every conversion
// goes through here, never through the system's code page (which cannot
// hold "сцены 场景").
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qorm {

// The path named by UTF-8 text; on Windows invalid bytes become U+FFFD.
std::filesystem::path path_from_utf8(std::string_view utf8);

// The path as UTF-8 text for showing, logging and handing to other
// programs; on Linux the bytes as they are (which may not be UTF-8: decode
// them lossily before showing), on Windows unpaired surrogates become U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace qorm

// The storage configurations' WGSL snippets: the configuration source
// embedded in the program and the cutting of one snippet from it.
#pragma once
#include <string>
#include <string_view>

namespace brisa {

// The storage configurations the program packs for.
inline constexpr std::string_view kShConfigInUse = "norm 8";
inline constexpr std::string_view kCov3dConfigInUse = "half";

enum class SnippetKind { ShField, ShUnpack, Cov3dField, Cov3dUnpack };

// The WGSL source holding every storage configuration's snippets between
// marker comments ("// sh field - norm 8" ... "// sh field - norm 8").
std::string_view gaussian_config_source();

// The snippet of `kind` for configuration `config_name` cut from
// `config_source`: the text between the first two occurrences of its marker,
// line feeds trimmed from both ends (so it ends with the closing marker's
// "// "). The names are the program's own: a missing marker is a program
// fault and throws std::logic_error naming the snippet ("SH field", ...).
std::string shader_snippet(std::string_view config_source, SnippetKind kind,
                           std::string_view config_name);

}  // namespace brisa

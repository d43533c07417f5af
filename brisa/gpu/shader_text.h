// Assembly of the stages' WGSL sources from their templates: placeholder
// replacement, commenting out of disabled optional-feature blocks and of
// pre-only blocks, and the radix sort's constant block. Pure text functions.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace brisa {

// `text` with every occurrence of `placeholder` replaced by `replacement`
// (scanning left to right; inserted text is not scanned again). An empty
// placeholder leaves the text unchanged.
std::string replace_placeholder(std::string_view text, std::string_view placeholder,
                                std::string_view replacement);

// A workgroup size for "{{workgroup_size}}": "X, 1, 1" in decimal.
std::string workgroup_size_text(std::uint32_t x);

// Comments out the optional-feature blocks (query texture, mask), both of
// which are disabled in this program. Line by line: a line containing
// "// Feature query texture begin" turns the block state on, else one
// containing "// Feature query texture end" turns it off; then a line
// containing "// Feature mask begin" turns it on and is emitted commented,
// else one containing "// Feature mask end" turns it off and is emitted as
// it is, else the line is emitted commented ("// " prefix) while the state
// is on and as it is while off. Every emitted line ends with a line feed.
std::string comment_feature_blocks(std::string_view text);

// Comments out ("// " prefix) every line from one containing
// "// Pre only begin" up to the line before one containing "// Pre only
// end". Every emitted line ends with a line feed.
std::string comment_pre_only_blocks(std::string_view text);

// The constant block prepended to the radix sort shader: one
// "const <name>: u32 = <value>u;" line each, histogram_sg_size first.
std::string radix_sort_constants();

// The four packed-splat snippets of the storage configuration in use.
struct PackingSnippets {
  std::string sh_field;
  std::string sh_unpack;
  std::string cov3d_field;
  std::string cov3d_unpack;
};

// Cut from the program's configuration source ("norm 8", "half").
PackingSnippets packing_snippets_in_use();

// The complete sources as the stages create them.
std::string preprocess_shader_text(std::string_view template_text, std::uint32_t workgroup_x,
                                   const PackingSnippets& snippets);
std::string radix_sort_shader_text(std::string_view template_text);
std::string render_shader_text(std::string_view template_text, const PackingSnippets& snippets);
std::string postprocess_pre_shader_text(std::string_view template_text, std::uint32_t workgroup_x);
std::string postprocess_main_shader_text(std::string_view template_text, std::uint32_t workgroup_x);

}  // namespace brisa

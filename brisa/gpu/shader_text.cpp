// Shader text assembly: placeholders, feature blocks, pre-only blocks and the
// radix sort constants.
#include "brisa/gpu/shader_text.h"

#include <fmt/format.h>

#include "brisa/gpu/packing_snippets.h"
#include "brisa/scene/packing.h"

namespace brisa {
namespace {

// Turns shader templates into final source by substituting placeholders and then, for some stages,
// prefixing the lines of marked blocks with a comment sign. The stage functions near the end chain
// these steps, each pass taking the previous pass's text, so substitution comes before block
// commenting. Markers are matched anywhere in a line, and the block passes carry a single on/off
// state from line to line. No state outlives a call.
constexpr std::string_view kQueryTextureBegin = "// Feature query texture begin";
constexpr std::string_view kQueryTextureEnd = "// Feature query texture end";
constexpr std::string_view kMaskBegin = "// Feature mask begin";
constexpr std::string_view kMaskEnd = "// Feature mask end";
constexpr std::string_view kPreOnlyBegin = "// Pre only begin";
constexpr std::string_view kPreOnlyEnd = "// Pre only end";
constexpr std::string_view kCommentPrefix = "// ";

// Calls f(line) for each line of `text` split at line feeds; a final line
// feed does not start another line.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  // Empty lines in the middle are still passed on: "a\n\nb" yields "a", "" and "b".
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      f(text);
      return;
    }
    f(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
}

// The line feed is added unconditionally, so text that lacked a final one gains it.
void emit(std::string& out, std::string_view line, bool commented) {
  if (commented) out += kCommentPrefix;
  out += line;
  out += '\n';
}

bool contains(std::string_view line, std::string_view marker) {
  return line.find(marker) != std::string_view::npos;
}

}  // namespace

std::string replace_placeholder(std::string_view text, std::string_view placeholder,
                                std::string_view replacement) {
  // An empty placeholder would match at every position without advancing, and the loop below would
  // never end.
  if (placeholder.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(placeholder, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    // Resuming after the match in the source, not in the output, keeps a replacement that contains
    // its own placeholder from being expanded again.
    pos = hit + placeholder.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string workgroup_size_text(std::uint32_t x) { return fmt::format("{}, 1, 1", x); }

std::string comment_feature_blocks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Both block kinds share this one flag, so an end marker of either kind switches it off; blocks
  // therefore cannot nest.
  bool disabled = false;
  for_each_line(text, [&](std::string_view line) {
    if (contains(line, kQueryTextureBegin)) {
      // The state changes before the line is emitted, so the begin marker itself gets a second
      // prefix while the end marker stays as written.
      disabled = true;
    } else if (contains(line, kQueryTextureEnd)) {
      disabled = false;
    }
    if (contains(line, kMaskBegin)) {
      disabled = true;
      emit(out, line, true);
    } else if (contains(line, kMaskEnd)) {
      disabled = false;
      emit(out, line, false);
    } else {
      emit(out, line, disabled);
    }
  });
  return out;
}

std::string comment_pre_only_blocks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  bool pre_only = false;
  for_each_line(text, [&](std::string_view line) {
    if (contains(line, kPreOnlyBegin)) {
      pre_only = true;
    } else if (contains(line, kPreOnlyEnd)) {
      pre_only = false;
    }
    // Emitting after the state update leaves the end marker unprefixed and the begin marker doubly
    // prefixed.
    emit(out, line, pre_only);
  });
  return out;
}

std::string radix_sort_constants() {
  // Subgroup width 1: the scan sweeps sit at 0, 256 / s and 256 / s + 256 / s / s.
  constexpr std::uint32_t sg = 1;
  struct Constant {
    std::string_view name;
    std::uint32_t value;
  };
  // With a subgroup width of 1 the three sweep offsets come out as 0, 256 and 512.
  constexpr Constant kConstants[] = {
      {"histogram_sg_size", sg},
      {"histogram_wg_size", 256},
      {"rs_radix_log2", 8},
      {"rs_radix_size", 256},
      {"rs_keyval_size", 4},
      {"rs_histogram_block_rows", 15},
      {"rs_scatter_block_rows", 15},
      {"rs_mem_dwords", 4096},
      {"rs_mem_sweep_0_offset", 0},
      {"rs_mem_sweep_1_offset", 256 / sg},
      {"rs_mem_sweep_2_offset", 256 / sg + 256 / sg / sg},
  };
  std::string out;
  for (const auto& c : kConstants) out += fmt::format("const {}: u32 = {}u;\n", c.name, c.value);
  return out;
}

PackingSnippets packing_snippets_in_use() {
  const std::string_view source = gaussian_config_source();
  // Initialised by position: all four fields are strings, so swapping two entries would still
  // compile and put the wrong snippet in the shader.
  return PackingSnippets{
      shader_snippet(source, SnippetKind::ShField, kShConfigInUse),
      shader_snippet(source, SnippetKind::ShUnpack, kShConfigInUse),
      shader_snippet(source, SnippetKind::Cov3dField, kCov3dConfigInUse),
      shader_snippet(source, SnippetKind::Cov3dUnpack, kCov3dConfigInUse),
  };
}

// Only the field snippets are substituted here; the unpack ones go into the render shader. Block
// commenting runs last, so it also covers inserted snippet lines.
std::string preprocess_shader_text(std::string_view template_text, std::uint32_t workgroup_x,
                                   const PackingSnippets& snippets) {
  std::string text =
      replace_placeholder(template_text, "{{workgroup_size}}", workgroup_size_text(workgroup_x));
  text = replace_placeholder(text, "{{gaussian_sh_field}}", snippets.sh_field);
  text = replace_placeholder(text, "{{gaussian_cov3d_field}}", snippets.cov3d_field);
  return comment_feature_blocks(text);
}

std::string radix_sort_shader_text(std::string_view template_text) {
  // These placeholders use single braces. The 256 repeats the histogram_wg_size value in
  // radix_sort_constants, so the two must change together.
  std::string text = replace_placeholder(template_text, "{histogram_wg_size}", "256");
  text = replace_placeholder(text, "{prefix_wg_size}", "128");
  text = replace_placeholder(text, "{scatter_wg_size}", "256");
  return radix_sort_constants() + text;
}

std::string render_shader_text(std::string_view template_text, const PackingSnippets& snippets) {
  // Each call scans the whole result of the one before, so a snippet containing a later
  // placeholder would have it expanded too. A placeholder absent from the template is passed over
  // silently.
  std::string text = replace_placeholder(template_text, "{{gaussian_sh_field}}", snippets.sh_field);
  text = replace_placeholder(text, "{{gaussian_sh_unpack}}", snippets.sh_unpack);
  text = replace_placeholder(text, "{{gaussian_cov3d_field}}", snippets.cov3d_field);
  return replace_placeholder(text, "{{gaussian_cov3d_unpack}}", snippets.cov3d_unpack);
}

std::string postprocess_pre_shader_text(std::string_view template_text, std::uint32_t workgroup_x) {
  return replace_placeholder(template_text, "{{workgroup_size}}", workgroup_size_text(workgroup_x));
}

// Starts from the same text as the pre shader, whose pre-only blocks stay active, and disables
// those blocks.
std::string postprocess_main_shader_text(std::string_view template_text, std::uint32_t workgroup_x) {
  return comment_pre_only_blocks(postprocess_pre_shader_text(template_text, workgroup_x));
}

}  // namespace brisa

// Shader text assembly on plain text: placeholders, feature blocks, pre-only
// blocks, the sort constants, and the assembled stage sources.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "brisa/gpu/shader_text.h"
#include "brisa_shaders.h"

namespace brisa {
namespace {

// One row of the replacement table. All four members are string_views, so a row written in the
// wrong order still compiles; the first three follow the argument order of replace_placeholder.
struct ReplaceCase {
  std::string_view text, placeholder, replacement, expected;
};

// The scan runs left to right and resumes after each inserted text. The third row depends on this:
// its replacement contains the placeholder twice, so scanning it again would never finish. An
// empty placeholder matches at every position, so it has to return the text unchanged.
TEST(ShaderText, ReplacesEveryOccurrenceOnce) {
  const ReplaceCase cases[] = {
      {"a {{x}} b {{x}}{{x}}", "{{x}}", "7", "a 7 b 77"},
      {"no placeholder", "{{x}}", "7", "no placeholder"},
      {"{{x}}", "{{x}}", "{{x}}{{x}}", "{{x}}{{x}}"},  // inserted text is not scanned again
      {"{x} {{x}}", "{x}", "1", "1 {1}"},               // single braces match inside double ones
      {"abc", "", "zz", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_placeholder(c.text, c.placeholder, c.replacement), c.expected) << c.text;
  }
}

// The result is the text between the parentheses of a WGSL @workgroup_size attribute, with y and z
// fixed at 1.
TEST(ShaderText, WorkgroupSizeIsDecimalTriple) {
  EXPECT_EQ(workgroup_size_text(256), "256, 1, 1");
  EXPECT_EQ(workgroup_size_text(1024), "1024, 1, 1");
}

// Shared by both block-commenting tests. Output lines all end in a line feed, even where the last
// input line had none; only empty input gives empty output.
struct LinesCase {
  std::string_view name, input, expected;
};

// A begin marker switches commenting on from its own line, and an end marker switches it off
// before its line is written. The end line therefore stays as it was, which is harmless because it
// is already a WGSL comment. Either feature's end marker closes whichever block is open.
TEST(ShaderText, FeatureBlocksFollowTheLineRules) {
  const LinesCase cases[] = {
      {"outside blocks nothing changes; a final line feed is added",
       "a\nb", "a\nb\n"},
      {"query texture: begin line commented, end line kept",
       "x\n// Feature query texture begin\n@binding({{query_texture_binding}}) t;\n"
       "// Feature query texture end\ny\n",
       "x\n// // Feature query texture begin\n// @binding({{query_texture_binding}}) t;\n"
       "// Feature query texture end\ny\n"},
      {"mask: begin line commented, end line kept",
       "// Feature mask begin\nif (mask[i]) {}\n// Feature mask end\nz\n",
       "// // Feature mask begin\n// if (mask[i]) {}\n// Feature mask end\nz\n"},
      {"markers count anywhere in a line",
       "    // Feature mask begin (x)\n  body\n  // Feature mask end\n",
       "//     // Feature mask begin (x)\n//   body\n  // Feature mask end\n"},
      {"a mask end inside a query texture block ends it",
       "// Feature query texture begin\na\n// Feature mask end\nb\n",
       "// // Feature query texture begin\n// a\n// Feature mask end\nb\n"},
      {"empty lines inside a block are commented too",
       "// Feature mask begin\n\n// Feature mask end\n",
       "// // Feature mask begin\n// \n// Feature mask end\n"},
      {"empty text stays empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(comment_feature_blocks(c.input), c.expected) << c.name;
}

// Same line handling as for feature blocks, with another marker pair. The third case shows that a
// second begin marker opens a new block after the first has closed, and that a last end marker
// gains its missing line feed.
TEST(ShaderText, PreOnlyBlockIsCommentedUpToTheEndMarker) {
  const LinesCase cases[] = {
      {"block", "a\n// Pre only begin\nb\nc\n// Pre only end\nd\n",
       "a\n// // Pre only begin\n// b\n// c\n// Pre only end\nd\n"},
      {"no block", "a\nb\n", "a\nb\n"},
      {"two blocks", "// Pre only begin\nb\n// Pre only end\nc\n// Pre only begin\nd\n// Pre only end",
       "// // Pre only begin\n// b\n// Pre only end\nc\n// // Pre only begin\n// d\n// Pre only end\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(comment_pre_only_blocks(c.input), c.expected) << c.name;
}

// Compared as one exact string, so order and line feeds count as well as values. Some values
// depend on each other: 8 radix bits give 1 << 8 = 256 buckets, and the sweep offsets advance by
// that size: 0, 256, 512.
TEST(ShaderText, RadixSortConstantBlock) {
  EXPECT_EQ(radix_sort_constants(),
            "const histogram_sg_size: u32 = 1u;\n"
            "const histogram_wg_size: u32 = 256u;\n"
            "const rs_radix_log2: u32 = 8u;\n"
            "const rs_radix_size: u32 = 256u;\n"
            "const rs_keyval_size: u32 = 4u;\n"
            "const rs_histogram_block_rows: u32 = 15u;\n"
            "const rs_scatter_block_rows: u32 = 15u;\n"
            "const rs_mem_dwords: u32 = 4096u;\n"
            "const rs_mem_sweep_0_offset: u32 = 0u;\n"
            "const rs_mem_sweep_1_offset: u32 = 256u;\n"
            "const rs_mem_sweep_2_offset: u32 = 512u;\n");
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Every line that mentions `word` is a comment.
void expect_only_in_comments(std::string_view text, std::string_view word) {
  std::size_t pos = 0;
  // Finds plain substrings, so a longer identifier containing the word counts too. A text without
  // the word passes.
  while ((pos = text.find(word, pos)) != std::string_view::npos) {
    const std::size_t line_start = text.rfind('\n', pos) + 1;  // npos + 1 == 0
    // On a last line without a line feed, find gives npos and the count becomes huge; substr cuts
    // it at the end of the text.
    const std::string_view line = text.substr(line_start, text.find('\n', pos) - line_start);
    // The first character that is not a space must start the "//". Code followed by a trailing
    // comment fails: in "mask; // x" the positions are 0 and 6.
    EXPECT_EQ(line.find_first_not_of(' '), line.find("//")) << "uncommented: " << line;
    pos += word.size();
  }
}

// Checks the raw templates, which gives the absence checks on the assembled sources their meaning:
// a placeholder renamed in a template would also be absent from the result, without ever having
// been replaced.
TEST(ShaderText, TemplatesCarryTheirMarkersAndPlaceholders) {
  const auto pre = shaders::as_text(shaders::preprocess_wgsl());
  for (auto part : {"// Feature query texture begin", "// Feature query texture end", "// Feature mask begin",
                    "// Feature mask end", "{{query_texture_binding}}", "{{mask_binding}}", "{{workgroup_size}}",
                    "{{gaussian_sh_field}}", "{{gaussian_cov3d_field}}"}) {
    EXPECT_TRUE(has(pre, part)) << part;
  }
  const auto sort = shaders::as_text(shaders::radix_sort_wgsl());
  // The sort template uses single braces, unlike the other stages.
  for (auto part : {"{histogram_wg_size}", "{prefix_wg_size}", "{scatter_wg_size}"}) EXPECT_TRUE(has(sort, part));
  const auto project = shaders::as_text(shaders::project_wgsl());
  for (auto part : {"{{gaussian_sh_field}}", "{{gaussian_sh_unpack}}", "{{gaussian_cov3d_field}}",
                    "{{gaussian_cov3d_unpack}}"}) {
    EXPECT_TRUE(has(project, part)) << part;
  }
  const auto post = shaders::as_text(shaders::postprocess_wgsl());
  for (auto part : {"// Pre only begin", "// Pre only end", "{{workgroup_size}}"}) EXPECT_TRUE(has(post, part));
}

TEST(ShaderText, AssembledSourcesAreComplete) {
  const PackingSnippets snippets = packing_snippets_in_use();
  // With WGSL integer division this is 1 + 48 / 4 = 13 words.
  EXPECT_TRUE(has(snippets.sh_field, "sh: array<u32, (1 + (3 * 15 + 3) / 4)>,"));
  EXPECT_TRUE(has(snippets.cov3d_field, "cov3d: array<u32, 3>,"));

  const std::string pre = preprocess_shader_text(shaders::as_text(shaders::preprocess_wgsl()), 512, snippets);
  EXPECT_FALSE(has(pre, "{{workgroup_size}}"));
  // The prefix covers both packing fields. A general search for "{{" would be too strict here,
  // since commenting out a feature block keeps the binding placeholders inside it.
  EXPECT_FALSE(has(pre, "{{gaussian_"));
  EXPECT_TRUE(has(pre, "@workgroup_size(512, 1, 1)"));
  EXPECT_TRUE(has(pre, snippets.sh_field));
  expect_only_in_comments(pre, "query_texture");
  expect_only_in_comments(pre, "mask");

  const std::string render = render_shader_text(shaders::as_text(shaders::render_wgsl()), snippets);
  EXPECT_FALSE(has(render, "{{"));
  const std::string project = render_shader_text(shaders::as_text(shaders::project_wgsl()), snippets);
  EXPECT_FALSE(has(project, "{{"));
  EXPECT_TRUE(has(project, "fn gaussian_unpack_sh("));
  EXPECT_TRUE(has(project, "fn gaussian_unpack_cov3d("));
  // WGSL lets main call functions declared after it. A missing main gives npos, the largest value,
  // and fails here too.
  EXPECT_LT(project.find("fn main"), project.find("fn gaussian_unpack_sh("));

  const std::string sort = radix_sort_shader_text(shaders::as_text(shaders::radix_sort_wgsl()));
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // constants come first.
  EXPECT_EQ(sort.rfind(radix_sort_constants(), 0), 0u);
  EXPECT_FALSE(has(sort, "{histogram_wg_size}") || has(sort, "{prefix_wg_size}") || has(sort, "{scatter_wg_size}"));
  EXPECT_TRUE(has(sort, "@workgroup_size(128)"));

  // Both passes come from one template: the pre text keeps the pre-only blocks active, the main
  // text has them commented out.
  const std::string post_pre = postprocess_pre_shader_text(shaders::as_text(shaders::postprocess_wgsl()), 64);
  const std::string post_main = postprocess_main_shader_text(shaders::as_text(shaders::postprocess_wgsl()), 64);
  EXPECT_TRUE(has(post_pre, "@workgroup_size(64, 1, 1)"));
  // The leading line feed ties the match to a line start, so a commented-out "// fn pre_main("
  // does not count.
  EXPECT_TRUE(has(post_pre, "\nfn pre_main("));
  EXPECT_FALSE(has(post_main, "\nfn pre_main("));
  expect_only_in_comments(post_main, "indirect_args");
  EXPECT_TRUE(has(post_main, "\nfn main("));
}

}  // namespace
}  // namespace brisa

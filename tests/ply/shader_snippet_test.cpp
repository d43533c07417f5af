// Cutting the storage-configuration snippets out of the WGSL source.
#include <stdexcept>

#include <gtest/gtest.h>

#include "brisa/gpu/packing_snippets.h"

namespace {

using brisa::SnippetKind;

// A cut snippet ends with the two slashes and space that open the second marker line, so each
// expected text ends in "// ", an empty comment once it is pasted into a shader. The array sizes
// follow from 3 * 15 = 45 SH values: "half" puts two in a word, (45 + 1) / 2 = 23 words, and "norm
// 8" puts four in a word after one extra word, 1 + 48 / 4 = 13.
TEST(ShaderSnippet, FieldsOfEveryConfiguration) {
  const std::string_view source = brisa::gaussian_config_source();
  struct Case {
    SnippetKind kind;
    const char* config;
    const char* snippet;
  };
  const Case cases[] = {
      {SnippetKind::ShField, "single", "sh: array<f32, (3 * 15)>,\n// "},
      {SnippetKind::ShField, "half", "sh: array<u32, ((3 * 15 + 1) / 2)>,\n// "},
      {SnippetKind::ShField, "norm 8", "sh: array<u32, (1 + (3 * 15 + 3) / 4)>,\n// "},
      {SnippetKind::ShField, "none", "// "},
      {SnippetKind::Cov3dField, "single", "cov3d: array<f32, 6>,\n// "},
      {SnippetKind::Cov3dField, "half", "cov3d: array<u32, 3>,\n// "},
  };
  for (const Case& c : cases) EXPECT_EQ(brisa::shader_snippet(source, c.kind, c.config), c.snippet) << c.config;
}

TEST(ShaderSnippet, UnpackFunctionsOfEveryConfiguration) {
  const std::string_view source = brisa::gaussian_config_source();
  EXPECT_TRUE(source.starts_with("// Spherical harmonics configurations\n"));
  EXPECT_LT(source.find("// sh unpack - none"), source.find("// Covariance 3D configurations"));
  EXPECT_LT(source.find("// Covariance 3D configurations"), source.find("// cov3d field - single"));
  // The prefix fixes the signature that callers in WGSL depend on, so it has to be the same in
  // each configuration; the suffix shows that the cut reaches the closing brace.
  for (const char* config : {"single", "half", "norm 8", "none"}) {
    const std::string s = brisa::shader_snippet(source, SnippetKind::ShUnpack, config);
    EXPECT_TRUE(s.starts_with("fn gaussian_unpack_sh(gaussian_index: u32, sh_index: u32) -> vec3<f32> {")) << s;
    EXPECT_TRUE(s.ends_with("}\n// ")) << s;
  }
  for (const char* config : {"single", "half"}) {
    const std::string s = brisa::shader_snippet(source, SnippetKind::Cov3dUnpack, config);
    EXPECT_TRUE(s.starts_with("fn gaussian_unpack_cov3d(gaussian_index: u32) -> array<f32, 6> {")) << s;
    EXPECT_TRUE(s.ends_with("}\n// ")) << s;
  }
  // The constants name the configurations in use, and the builtin found in the body ties each to
  // its packing: four 8-bit values or two 16-bit floats in a word.
  EXPECT_NE(brisa::shader_snippet(source, SnippetKind::ShUnpack, brisa::kShConfigInUse).find("unpack4x8unorm"),
            std::string::npos);
  EXPECT_NE(brisa::shader_snippet(source, SnippetKind::Cov3dUnpack, brisa::kCov3dConfigInUse).find("unpack2x16float"),
            std::string::npos);
}

TEST(ShaderSnippet, CutsBetweenTheFirstTwoMarkersAndTrimsLineFeeds) {
  // The third and fourth markers enclose LATER, which must not appear in the result. Line feeds go
  // from the front of the cut alone: the blank line after A2 stays.
  const std::string source =
      "// sh field - a\n\n\nA1\nA2\n\n// sh field - a\n// sh field - a\nLATER\n// sh field - a\n"
      "// cov3d field - ab\nX\n// cov3d field - ab\n";
  EXPECT_EQ(brisa::shader_snippet(source, SnippetKind::ShField, "a"), "A1\nA2\n\n// ");
  EXPECT_EQ(brisa::shader_snippet(source, SnippetKind::Cov3dField, "ab"), "X\n// ");
}

TEST(ShaderSnippet, MissingMarkerIsAProgramFaultNamingTheSnippet) {
  const std::string source = "// sh field - a\nA\n// sh field - a\n// sh unpack - a\n";
  struct Case {
    SnippetKind kind;
    const char* config;
    const char* name;
  };
  const Case cases[] = {
      {SnippetKind::ShUnpack, "a", "SH unpack"},        // only one marker
      {SnippetKind::ShField, "b", "SH field"},          // none
      {SnippetKind::Cov3dField, "a", "Cov3d field"},
      {SnippetKind::Cov3dUnpack, "a", "Cov3d unpack"},
  };
  for (const Case& c : cases) {
    try {
      brisa::shader_snippet(source, c.kind, c.config);
      ADD_FAILURE() << c.name << " did not throw";
    } catch (const std::logic_error& e) {
      // The text has to begin with the readable name of the kind, whichever of the two markers is
      // absent.
      EXPECT_TRUE(std::string_view(e.what()).starts_with(c.name)) << e.what();
    }
  }
}

}  // namespace

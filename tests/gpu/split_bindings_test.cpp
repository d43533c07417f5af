// The split layout of scenes above one storage binding (pure arithmetic and
// WGSL text): range sizes and offsets, the device's scene capacity, the
// refusal text, and the rewrite of a stage's accesses to a split array.
#include <gtest/gtest.h>

#include <string>

#include "brisa/gpu/split_bindings.h"

namespace brisa {
namespace {

// This machine's lavapipe device as the program requests it.
constexpr SceneLimits kLavapipe{134217728, 1073741824, 10, 256};

TEST(SplitArray, RangesAreAlignedWholeElementsCoveringTheArray) {
  struct Case {
    std::uint64_t count, element, limit;
    std::uint32_t bindings;
    std::uint64_t per_binding;
  };
  const Case cases[] = {
      {1000, 80, 80000, 1, 1000},            // exactly the limit: whole
      {1001, 80, 80000, 2, 992},             // 80000 / 80 = 1000, down to a multiple of 16 (1280 B)
      {6000000, 80, 134217728, 4, 1677712},  // 6M splats on 128 MiB bindings
      {6000000, 32, 134217728, 2, 4194304},
      {5000, 80, 150016, 3, 1872},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.element) + " in " + std::to_string(c.limit));
    const BindingSplit s = split_array(c.count, c.element, c.limit, 256);
    EXPECT_EQ(s.bindings, c.bindings);
    EXPECT_EQ(s.per_binding, c.per_binding);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < s.bindings; ++i) {
      EXPECT_EQ(s.offset(i), total);
      EXPECT_EQ(s.offset(i) % 256, 0u);
      EXPECT_LE(s.size(i), c.limit);
      EXPECT_GT(s.size(i), 0u);
      EXPECT_EQ(s.size(i) % c.element, 0u);
      total += s.size(i);
    }
    EXPECT_EQ(total, c.count * c.element);
  }
}

TEST(SceneCapacity, SplitsScenesAboveOneBindingAndRefusesOnlyWhatCannotBeHeld) {
  // Six million splats: four ranges of packed splats, two of query results.
  EXPECT_TRUE(scene_fits(6'000'000, kLavapipe));
  const SceneBindings b = scene_bindings(6'000'000, kLavapipe);
  EXPECT_EQ(b.gaussians.bindings, 4u);
  EXPECT_EQ(b.query_results.bindings, 2u);
  // A scene that fits one binding keeps one.
  EXPECT_FALSE(scene_bindings(1'677'721, kLavapipe).gaussians.split());
  EXPECT_TRUE(scene_bindings(1'677'722, kLavapipe).gaussians.split());

  // The depth keys (16 bytes per padded key, bound whole) end it here:
  // 2184 sort blocks of 3840 keys fill 128 MiB less 32 KiB.
  const std::uint64_t most = max_scene_splats(kLavapipe);
  EXPECT_EQ(most, 2184u * 3840);
  EXPECT_TRUE(scene_fits(most, kLavapipe));
  EXPECT_FALSE(scene_fits(most + 1, kLavapipe));
  EXPECT_FALSE(check_scene_size(most, kLavapipe));
  const auto refused = check_scene_size(most + 1, kLavapipe);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), ViewerError::Kind::ModelSizeExceedsDeviceLimit);
  EXPECT_EQ(refused->message(), "model size (" + std::to_string((most + 1) * 80) +
                                    " bytes) exceeds the device limit (" + std::to_string(most * 80) +
                                    " bytes), try a smaller model");

  // Fewer storage bindings per stage: the preprocess stage binds 9 besides
  // the extra ranges of the query results (it takes the packed splats one
  // range per dispatch), which need a second range from 4,194,305 splats on.
  SceneLimits few = kLavapipe;
  few.max_storage_buffers = 9;
  EXPECT_TRUE(scene_fits(4'194'304, few));
  EXPECT_FALSE(scene_fits(4'194'305, few));
  // The buffer size bounds the one buffer the ranges share.
  SceneLimits small_buffers = kLavapipe;
  small_buffers.max_buffer_size = 80 * 2'000'000;
  EXPECT_EQ(max_scene_splats(small_buffers), 2'000'000u);
  EXPECT_TRUE(scene_fits(0, small_buffers));
}

constexpr const char* kStage =
    "@group(0) @binding(3) var<storage, read_write> things: array<Thing>;\n"
    "@group(0) @binding(4) var<storage, read> things_more: array<u32>;\n"
    "fn f(i: u32) {\n"
    "    // things[i] = old; stays a comment\n"
    "    if (i >= arrayLength(&things)) { return; }\n"
    "    let a = things[idx[i]].pos + things_more[i];\n"
    "    things[things[i].next] = Thing(things[i].pos, 0u);\n"
    "    if (things[i].next == 2u) { return; }\n"
    "}\n";

TEST(SplitStorageArray, RewritesDeclarationAccessesStoresAndLength) {
  const BindingSplit two{100, 16, 64, 2};
  const std::string text = split_storage_array(kStage, "things", two, 7).value();
  const std::string expected_body =
      "@group(0) @binding(3) var<storage, read_write> things_0: array<Thing>;\n"
      "@group(0) @binding(7) var<storage, read_write> things_1: array<Thing>;\n"
      "@group(0) @binding(4) var<storage, read> things_more: array<u32>;\n"
      "fn f(i: u32) {\n"
      "    // things[i] = old; stays a comment\n"
      "    if (i >= things_length()) { return; }\n"
      "    let a = things_at(idx[i]).pos + things_more[i];\n"
      "    things_store(things_at(i).next, Thing(things_at(i).pos, 0u));\n"
      "    if (things_at(i).next == 2u) { return; }\n"
      "}\n";
  ASSERT_EQ(text.substr(0, expected_body.size()), expected_body);
  const std::string helpers = text.substr(expected_body.size());
  EXPECT_NE(helpers.find("fn things_length() -> u32 {\n    return arrayLength(&things_0) + arrayLength(&things_1);\n}"),
            std::string::npos)
      << helpers;
  EXPECT_NE(helpers.find("fn things_at(i: u32) -> Thing {\n    if (i < 64u) { return things_0[i - 0u]; }\n"
                         "    return things_1[i - 64u];\n}"),
            std::string::npos)
      << helpers;
  EXPECT_NE(helpers.find("fn things_store(i: u32, value: Thing) {\n"
                         "    if (i < 64u) { things_0[i - 0u] = value; return; }\n"
                         "    things_1[i - 64u] = value;\n}"),
            std::string::npos)
      << helpers;

  // A read-only array gets no store function; one binding changes nothing.
  const BindingSplit three{100, 4, 40, 3};
  const std::string read_only = split_storage_array(kStage, "things_more", three, 9).value();
  EXPECT_NE(read_only.find("@binding(10) var<storage, read> things_more_2: array<u32>;"), std::string::npos);
  EXPECT_NE(read_only.find("things_more_at(i)"), std::string::npos);
  EXPECT_EQ(read_only.find("things_more_store"), std::string::npos);
  EXPECT_NE(read_only.find("things[idx[i]]"), std::string::npos);
  EXPECT_EQ(split_storage_array(kStage, "things", BindingSplit{100, 16, 100, 1}, 7).value(), kStage);
}

TEST(SplitStorageArray, FailsWhenTheArrayIsNotDeclared) {
  const auto text = split_storage_array(kStage, "others", BindingSplit{100, 16, 64, 2}, 7);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), ViewerError::Kind::ShaderTextMissing);
  EXPECT_EQ(text.error().message(),
            "cannot assemble a shader: the storage array declaration of others not found in its text");
}

constexpr const char* kPreprocess =
    "@group(0) @binding(2) var<storage, read> gaussians: array<Gaussian>;\n"
    "fn main() {\n"
    "    let index = workgroup_id.x * 256u + local_id.x;\n"
    "    if (index >= arrayLength(&gaussians)) { return; }\n"
    "    let g = gaussians[index];\n"
    "}\n";

TEST(ChunkPreprocessShader, ReadsTheRangeInSceneIndices) {
  EXPECT_EQ(chunk_preprocess_shader(kPreprocess, 13).value(),
            "@group(0) @binding(2) var<storage, read> gaussians: array<Gaussian>;\n"
            "@group(0) @binding(13) var<uniform> gaussians_chunk: vec4<u32>;\n"
            "fn main() {\n"
            "    let index = gaussians_chunk.x + workgroup_id.x * 256u + local_id.x;\n"
            "    if (index >= (gaussians_chunk.x + arrayLength(&gaussians))) { return; }\n"
            "    let g = gaussians[(index) - gaussians_chunk.x];\n"
            "}\n");
}

// A template that no longer has a line the rewrite patches fails at
// creation instead of running the unpatched main pass on every range.
TEST(ChunkPreprocessShader, FailsWhenAPatchedLineIsMissing) {
  const std::string text = kPreprocess;
  const std::string without_index =
      text.substr(0, text.find("let index")) + "let i = workgroup_id.x;" + text.substr(text.find(" * 256u"));
  const auto no_index = chunk_preprocess_shader(without_index, 13);
  ASSERT_FALSE(no_index);
  EXPECT_EQ(no_index.error().message(), "cannot assemble a shader: let index = workgroup_id.x not found in its text");

  const std::string without_declaration = text.substr(text.find('\n') + 1);
  const auto no_declaration = chunk_preprocess_shader(without_declaration, 13);
  ASSERT_FALSE(no_declaration);
  EXPECT_EQ(no_declaration.error().message(),
            "cannot assemble a shader: var<storage, read> gaussians: array<Gaussian>; not found in its text");
}

}  // namespace
}  // namespace brisa

// The shared records' WGSL declarations against their C++ layout, as the GPU
// reads them: a buffer of two records whose every 32-bit word holds its own
// word index (as the bits of a normal float, so that float members pass
// through unchanged) is read by a shader made from the declarations; the
// first word of each member of record 0 is its WGSL offset, the first word of
// record 1 the array stride, and the array length the record count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brisa/gpu/gpu_records.h"
#include "brisa/gpu/gpu_util.h"
#include "gpu_fixture.h"
#include "platform/webgpu/resources.h"

namespace brisa {
namespace {

constexpr std::uint32_t kMark = 0x40000000u;  // the word index as the bits of a float in [2, 4)

// WGSL that gives the bits of the first scalar of `value` (of type `type`) as a u32.
std::string first_word(std::string_view type, const std::string& value) {
  std::string scalar = value;
  if (type.starts_with("mat")) {
    scalar += "[0].x";
  } else if (type.starts_with("vec")) {
    scalar += ".x";
  }
  return type.ends_with("f32>") || type == "f32" ? "bitcast<u32>(" + scalar + ")" : scalar;
}

// A probe shader of `record`: out[0] = the array length of `records`,
// out[1] = the first word of record 1, out[2 + m] = the first word of
// member m of record 0.
std::string probe_shader(const RecordLayout& record) {
  std::string text = records_wgsl();
  text += "@group(0) @binding(0) var<storage, read> records: array<" + std::string(record.name) + ">;\n";
  text += "@group(0) @binding(1) var<storage, read_write> out: array<u32>;\n";
  text += "@compute @workgroup_size(1)\nfn main() {\n";
  text += "    out[0] = arrayLength(&records);\n";
  const RecordMember& first = record.members.front();
  text += "    out[1] = " + first_word(first.wgsl_type, "records[1]." + std::string(first.name)) + ";\n";
  for (std::size_t m = 0; m < record.members.size(); ++m) {
    const RecordMember& member = record.members[m];
    text += "    out[" + std::to_string(2 + m) + "] = " +
            first_word(member.wgsl_type, "records[0]." + std::string(member.name)) + ";\n";
  }
  return text + "}\n";
}

class GpuRecordsTest : public testing::GpuFixture {
 protected:
  // What the probe of `record` reads back.
  std::vector<std::uint32_t> probe(const RecordLayout& record) const {
    using namespace gpu_util;
    const std::array entries{buffer_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_ReadOnlyStorage),
                             buffer_entry(1, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)};
    auto group_layout = create_bind_group_layout(device(), "Record Probe Bind Group Layout", entries);
    auto layout = create_pipeline_layout(device(), "Record Probe Pipeline Layout", group_layout.get());
    auto module = qorm::gpu::create_shader_module(device(), "Record Probe Shader", probe_shader(record));
    auto pipeline = create_compute_pipeline(device(), "Record Probe Pipeline", layout.get(), module.get(), "main");

    std::vector<std::uint32_t> words(2 * record.size / 4);
    for (std::uint32_t k = 0; k < words.size(); ++k) words[k] = kMark | k;
    auto records = buffer_of(std::span<const std::uint32_t>(words), WGPUBufferUsage_Storage);
    const std::uint64_t out_words = 2 + record.members.size();
    auto out = buffer(4 * out_words, WGPUBufferUsage_Storage);
    const std::array<WGPUBuffer, 2> bound{records.get(), out.get()};
    auto group = create_buffer_bind_group(device(), "Record Probe Bind Group", group_layout.get(), bound);
    auto enc = encoder();
    {
      ComputePass pass(enc.get(), "Record Probe Pass");
      pass.set(pipeline.get(), group.get());
      pass.dispatch(1);
    }
    submit(std::move(enc));
    return read_words(out.get(), out_words);
  }
};

TEST_F(GpuRecordsTest, WgslLayoutIsTheCppLayout) {
  for (const RecordLayout& record : kRecordLayouts) {
    SCOPED_TRACE(std::string(record.name));
    ASSERT_EQ(record.size % 4, 0u);
    const std::vector<std::uint32_t> got = probe(record);
    ASSERT_EQ(got.size(), 2 + record.members.size());
    EXPECT_EQ(got[0], 2u) << "array length of two C++ records";
    EXPECT_EQ(got[1], kMark | (record.size + record.members.front().offset) / 4) << "stride";
    for (std::size_t m = 0; m < record.members.size(); ++m) {
      const RecordMember& member = record.members[m];
      EXPECT_EQ(got[2 + m], kMark | member.offset / 4) << member.name;
    }
  }
}

}  // namespace
}  // namespace brisa

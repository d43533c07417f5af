// Each stage's bindings, declared once: a table per stage from which its
// bind group layout, the order of its bind group's buffers and (for the
// program's own shaders, the projection and the tiles) the WGSL declarations
// of its variables are made. A binding's number is its place in its table.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webgpu/webgpu_api.h"

namespace brisa {

enum class BindingKind : std::uint8_t {
  Uniform,              // var<uniform>
  Storage,              // var<storage, read_write>
  ReadOnlyStorage,      // var<storage, read>
  StorageTextureWrite,  // a write-only 2D RGBA8Unorm storage texture
};

// One binding of group 0.
struct StageBinding {
  std::string_view name;              // the WGSL variable's name
  BindingKind kind;
  WGPUShaderStage visibility;
  std::string_view wgsl_type = {};    // the program's own shaders: the variable's type; empty in a template's table
  std::uint64_t min_binding_size = 0;  // buffers: the smallest binding the shader may be given (0: any)
};

// The binding number of `name` in `table`, at compile time: an unknown name
// does not compile.
consteval std::uint32_t binding_of(std::span<const StageBinding> table, std::string_view name) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].name == name) return static_cast<std::uint32_t>(i);
  throw "no binding of that name";  // not a constant expression: the call does not compile
}

// The bind group layout entries of `table`, binding i for entry i.
std::vector<WGPUBindGroupLayoutEntry> layout_entries(std::span<const StageBinding> table);

// The WGSL declarations of `table`, one line each:
//   @group(0) @binding(i) var<uniform> name: type;
// Every entry needs its wgsl_type.
std::string wgsl_declarations(std::span<const StageBinding> table);

}  // namespace brisa

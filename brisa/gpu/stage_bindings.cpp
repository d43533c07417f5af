// Bind group layout entries and WGSL declarations made from a stage's
// binding table.
#include "brisa/gpu/stage_bindings.h"

#include <cassert>

#include <fmt/format.h>

namespace brisa {

// Turns a stage's binding table into the two forms that have to agree, bind group layout entries
// for the device and variable declarations for the shader. Both functions walk the table in order
// and number a binding by its index, so moving a row renumbers it in the layout and the WGSL
// together.
std::vector<WGPUBindGroupLayoutEntry> layout_entries(std::span<const StageBinding> table) {
  // The entries start zeroed, so each one ends up with just its buffer part or its storage texture
  // part filled in.
  std::vector<WGPUBindGroupLayoutEntry> entries(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const StageBinding& b = table[i];
    WGPUBindGroupLayoutEntry& e = entries[i];
    e.binding = static_cast<std::uint32_t>(i);
    e.visibility = b.visibility;
    switch (b.kind) {
      case BindingKind::Uniform:
        e.buffer.type = WGPUBufferBindingType_Uniform;
        break;
      case BindingKind::Storage:
        e.buffer.type = WGPUBufferBindingType_Storage;
        break;
      case BindingKind::ReadOnlyStorage:
        e.buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
        break;
      case BindingKind::StorageTextureWrite:
        e.storageTexture.access = WGPUStorageTextureAccess_WriteOnly;
        e.storageTexture.format = WGPUTextureFormat_RGBA8Unorm;
        e.storageTexture.viewDimension = WGPUTextureViewDimension_2D;
        // Goes on with the next row of the table, past the buffer fields below, which would
        // otherwise be set on a texture entry.
        continue;
    }
    e.buffer.hasDynamicOffset = 0;
    e.buffer.minBindingSize = b.min_binding_size;
  }
  return entries;
}

std::string wgsl_declarations(std::span<const StageBinding> table) {
  std::string text;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const StageBinding& b = table[i];
    assert(!b.wgsl_type.empty() && "a table without WGSL types belongs to a template");
    std::string_view space;
    switch (b.kind) {
      case BindingKind::Uniform:
        space = "<uniform>";
        break;
      case BindingKind::Storage:
        space = "<storage, read_write>";
        break;
      case BindingKind::ReadOnlyStorage:
        space = "<storage, read>";
        break;
      case BindingKind::StorageTextureWrite:
        // The space stays empty, since a texture variable takes no address space in WGSL.
        break;
    }
    // Row 4 of the tile compositing table, for example, gives "@group(0) @binding(4) var picture:
    // texture_storage_2d<rgba8unorm, write>;".
    text += fmt::format("@group(0) @binding({}) var{} {}: {};\n", i, space, b.name, b.wgsl_type);
  }
  return text;
}

}  // namespace brisa

// Scenes larger than one storage binding: how a per-splat array is spread
// over several bindings of one buffer, the rewrite of a stage's WGSL text
// that reads and writes such an array through helper functions, and the
// largest scene a device can hold this way. Pure arithmetic and text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"

namespace brisa {

// One array of `count` elements of `element_size` bytes in one buffer,
// bound as `bindings` consecutive ranges. Every range but the last holds
// `per_binding` elements; with one binding the buffer is bound whole.
struct BindingSplit {
  std::uint64_t count = 0;
  std::uint64_t element_size = 0;
  std::uint64_t per_binding = 0;
  std::uint32_t bindings = 1;

  bool split() const { return bindings > 1; }
  std::uint64_t offset(std::uint32_t i) const { return i * per_binding * element_size; }
  // Bytes of range i (the last range takes what remains).
  std::uint64_t size(std::uint32_t i) const;
};

// The split of an array over bindings of at most `binding_limit` bytes whose
// offsets are multiples of `offset_alignment` (a power of two). One binding
// when the array fits; `element_size`, `binding_limit` and the alignment
// must be non-zero, and the limit must hold at least one aligned range.
BindingSplit split_array(std::uint64_t count, std::uint64_t element_size, std::uint64_t binding_limit,
                         std::uint64_t offset_alignment);

// The device limits the split layout depends on.
struct SceneLimits {
  std::uint64_t max_binding_size = 0;      // max storage buffer binding size
  std::uint64_t max_buffer_size = 0;       // max buffer size
  std::uint32_t max_storage_buffers = 0;   // storage buffers per shader stage
  std::uint64_t offset_alignment = 256;    // min storage buffer offset alignment
};

// How the Viewer binds a scene of `n` splats: the packed splats (80 bytes
// each), the query results (32 bytes each) and the render stage's splat
// records (48 bytes each) are split when they exceed the binding limit;
// every other per-splat buffer is bound whole.
struct SceneBindings {
  BindingSplit gaussians;
  BindingSplit query_results;
  BindingSplit splat_records;
};
SceneBindings scene_bindings(std::uint64_t n, const SceneLimits& limits);

// Whether a scene of `n` splats fits the device: every buffer within the
// buffer size, every whole binding within the binding limit and every
// stage's storage bindings within the per-stage count.
bool scene_fits(std::uint64_t n, const SceneLimits& limits);

// The largest splat count for which scene_fits holds.
std::uint64_t max_scene_splats(const SceneLimits& limits);

// ModelSizeExceedsDeviceLimit for a scene of `n` splats that does not fit:
// the packed size (80 n bytes) and the packed size of the largest scene that
// does; nothing when it fits.
std::optional<ViewerError> check_scene_size(std::uint64_t n, const SceneLimits& limits);

// Rewrites `text` (an assembled stage shader) so that the storage array
// `name`, declared on one line as
//   @group(0) @binding(B) var<storage, ACCESS> name: array<T>;
// is read from split.bindings arrays name_0 (binding B) and name_1 ...
// (bindings first_extra_binding ...): each element access name[i] becomes
// name_at(i), an assignment "name[i] = v;" becomes "name_store(i, v);", and
// arrayLength(&name) becomes name_length(). The helper functions are
// appended to the text. Comments are copied unchanged. With one binding the
// text is returned unchanged; a split array whose declaration is not in the
// text is a ShaderTextMissing error.
qorm::Expected<std::string, ViewerError> split_storage_array(std::string_view text, std::string_view name,
                                                             const BindingSplit& split,
                                                             std::uint32_t first_extra_binding);

// One split array of a stage: its WGSL name, its binding in the stage's
// table, and the binding of its second range (the others follow).
struct SplitArray {
  std::string_view name;
  std::uint32_t binding = 0;
  BindingSplit split;
  std::uint32_t first_extra_binding = 0;
};

// The split arrays of a stage with `binding_count` bindings that binds the
// packed splats at `gaussians_binding` (none: -1) and the query results at
// `query_results_binding`; the extra ranges of the splats come first after
// the table, then those of the query results. Only arrays that are split.
std::vector<SplitArray> stage_split_arrays(const SceneBindings& bindings, std::uint32_t binding_count,
                                           int gaussians_binding, int query_results_binding);

// The preprocess shader for a scene whose packed splats are split: its main
// pass runs once per range, with binding 2 bound to that range and the
// range's first splat index in the uniform `gaussians_chunk` (a vec4<u32>,
// x used) at `chunk_binding`. Splat indices stay those of the whole scene:
// the index gets the range's start added, and splat reads subtract it. A
// text without the main pass's index line ("let index = workgroup_id.x") or
// the declaration of gaussians is a ShaderTextMissing error.
qorm::Expected<std::string, ViewerError> chunk_preprocess_shader(std::string_view text,
                                                                 std::uint32_t chunk_binding);

// split_storage_array for each of `arrays`; the first error ends it.
qorm::Expected<std::string, ViewerError> split_stage_shader(std::string_view text,
                                                            const std::vector<SplitArray>& arrays);

}  // namespace brisa

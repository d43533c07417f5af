// The Viewer's selection and hiding: rectangle and brush selections
// answered by the preprocess and combined by the postprocess, picking
// through the render stage's hit test, and the selection and edit buffers
// written and read back.
//
// [SECTION] A frame with a query
// [SECTION] Selections
// [SECTION] Picking
// [SECTION] Bit sets
#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <vector>

#include "brisa/gpu/viewer.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/resources.h"

namespace brisa {
namespace {

// The buffer a selection call copies its records from, written through the
// queue when the call is made: the camera record, the query, then room for
// the camera buffer's contents to be put back.
constexpr std::uint64_t kCameraAt = 0;
constexpr std::uint64_t kQueryAt = sizeof(CameraRecord);
constexpr std::uint64_t kSavedCameraAt = kQueryAt + sizeof(Query);
constexpr std::uint64_t kCallRecordsSize = kSavedCameraAt + sizeof(CameraRecord);
static_assert(sizeof(CameraRecord) % 4 == 0 && sizeof(Query) % 4 == 0, "buffer copies move whole words");

// Edit records moved per write or read of the hidden set: bounds the CPU
// copy for large scenes.
constexpr std::uint64_t kEditChunk = 1u << 20;

constexpr std::uint32_t kHiddenFlags = kEditEnabled | kEditHidden;

}  // namespace

// [SECTION] A frame with a query

void Viewer::record_query_frame(const qorm::gpu::Queue& queue, WGPUCommandEncoder encoder, const CameraRecord& camera,
                                const Query& query, const std::function<void()>& finish) {
  const qorm::gpu::Buffer records = qorm::gpu::create_buffer(device_.get(), "Selection Call Records Buffer",
                                                             kCallRecordsSize,
                                                             WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst);
  // Written now, copied when the encoder runs: each call keeps its own records.
  wgpuQueueWriteBuffer(queue.get(), records.get(), kCameraAt, &camera, sizeof camera);
  wgpuQueueWriteBuffer(queue.get(), records.get(), kQueryAt, &query, sizeof query);
  WGPUBuffer camera_buffer = buffers_.camera.get();
  wgpuCommandEncoderCopyBufferToBuffer(encoder, camera_buffer, 0, records.get(), kSavedCameraAt, sizeof camera);
  wgpuCommandEncoderCopyBufferToBuffer(encoder, records.get(), kCameraAt, camera_buffer, 0, sizeof camera);
  wgpuCommandEncoderCopyBufferToBuffer(encoder, records.get(), kQueryAt, buffers_.query.get(), 0, sizeof query);

  preprocessor_.preprocess(encoder, gaussian_count_);
  radix_sorter_.sort(encoder, buffers_.radix_sort_indirect_args.get());
  renderer_.project(encoder, buffers_.radix_sort_indirect_args.get());
  finish();

  // All zero is the query "none": ordinary frames answer nothing.
  wgpuCommandEncoderClearBuffer(encoder, buffers_.query.get(), 0, sizeof query);
  wgpuCommandEncoderCopyBufferToBuffer(encoder, records.get(), kSavedCameraAt, camera_buffer, 0, sizeof camera);
  // The visible list, order and splat records are this call's now, and the
  // selection may have changed: the next frame computes anew.
  invalidate();
}

// [SECTION] Selections

void Viewer::record_rect_selection(const qorm::gpu::Queue& queue, WGPUCommandEncoder encoder,
                                   const CameraRecord& camera, const ScreenRect& rect, SelectionOp op) {
  if (gaussian_count_ == 0) return;
  record_query_frame(queue, encoder, camera, rect_query(rect, op), [&] {
    postprocessor_.record(encoder, buffers_.postprocess_indirect_args.get(), selection_word_count());
  });
}

void Viewer::record_brush_selection(const qorm::gpu::Queue& queue, WGPUCommandEncoder encoder,
                                    const CameraRecord& camera, const BrushStroke& stroke, SelectionOp op) {
  if (gaussian_count_ == 0) return;
  record_query_frame(queue, encoder, camera, brush_query(stroke, op), [&] {
    postprocessor_.record(encoder, buffers_.postprocess_indirect_args.get(), selection_word_count());
  });
}

// [SECTION] Picking

qorm::Expected<std::optional<std::uint32_t>, std::string> Viewer::pick_splat(const qorm::gpu::GpuContext& ctx,
                                                                            const CameraRecord& camera,
                                                                            std::array<float, 2> point) {
  using Answer = std::optional<std::uint32_t>;
  if (gaussian_count_ == 0 || !renderer_.bind_group()) return Answer{};
  const float width = camera.size[0], height = camera.size[1];
  // Also refuses NaN.
  if (!(point[0] >= 0.0f && point[1] >= 0.0f && point[0] < width && point[1] < height)) return Answer{};

  WGPUDevice device = device_.get();
  if (!pick_pipeline_) pick_pipeline_ = renderer_.create_pipeline(*pipelines_, WGPUTextureFormat_RGBA8Unorm);
  const qorm::gpu::Texture target = qorm::gpu::create_texture_2d(device, "Pick Target", 1, 1,
                                                                 WGPUTextureFormat_RGBA8Unorm,
                                                                 WGPUTextureUsage_RenderAttachment);
  const qorm::gpu::TextureView target_view(wgpuTextureCreateView(target.get(), nullptr));
  qorm::gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device, nullptr));
  record_query_frame(ctx.queue, encoder.get(), camera, hit_query(point), [&] {
    // The viewport moved so that the target's one pixel is the point's: its
    // centre lies within half a pixel diagonal (< 1) of the point, so every
    // splat covering it answers the hit test.
    qorm::gpu::RenderPassEncoder pass =
        qorm::gpu::begin_cleared_pass(encoder.get(), "Pick Render Pass", target_view.get(), WGPUColor{0, 0, 0, 0});
    wgpuRenderPassEncoderSetViewport(pass.get(), -std::floor(point[0]), -std::floor(point[1]), width, height, 0.0f,
                                     1.0f);
    wgpuRenderPassEncoderSetPipeline(pass.get(), pick_pipeline_.get());
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, renderer_.bind_group().get(), 0, nullptr);
    wgpuRenderPassEncoderDrawIndirect(pass.get(), buffers_.indirect_args.get(), 0);
    wgpuRenderPassEncoderEnd(pass.get());
  });
  qorm::gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  const WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(ctx.queue.get(), 1, &raw);

  // The read-backs run after the submitted work.
  auto count = qorm::gpu::read_buffer_as<std::uint32_t>(ctx, buffers_.query_result_count.get(), 0, 1);
  if (!count) return qorm::unexpected(std::move(count).error());
  // One fragment per drawn splat covers the pixel: no more answers than splats.
  const std::uint32_t answers = std::min((*count)[0], gaussian_count_);
  auto results = qorm::gpu::read_buffer_as<QueryResult>(ctx, buffers_.query_results.get(), 0, answers);
  if (!results) return qorm::unexpected(std::move(results).error());

  // Front to back (depth 0 at the near plane): each answer's share of the
  // pixel is its alpha times what the splats in front let through.
  std::vector<QueryResult>& hits = *results;
  std::stable_sort(hits.begin(), hits.end(),
                   [](const QueryResult& a, const QueryResult& b) { return a.content_f32[0] < b.content_f32[0]; });
  Answer best;
  float best_share = 0.0f;
  float transmittance = 1.0f;
  for (const QueryResult& hit : hits) {
    const float alpha = std::clamp(hit.content_f32[1], 0.0f, 1.0f);
    const float share = alpha * transmittance;
    if (share > best_share) {
      best_share = share;
      best = hit.content_u32[0];
    }
    transmittance *= 1.0f - alpha;
  }
  return best;
}

// [SECTION] Bit sets

qorm::Expected<std::vector<std::uint32_t>, std::string> Viewer::read_selection(
    const qorm::gpu::GpuContext& ctx) const {
  return qorm::gpu::read_buffer_as<std::uint32_t>(ctx, buffers_.selection.get(), 0, selection_word_count());
}

void Viewer::write_selection(const qorm::gpu::Queue& queue, std::span<const std::uint32_t> words) {
  assert(words.size() == selection_word_count() && "write_selection takes one word per 32 splats");
  if (words.empty()) return;
  wgpuQueueWriteBuffer(queue.get(), buffers_.selection.get(), 0, words.data(), words.size_bytes());
  invalidate();
}

void Viewer::write_hidden(const qorm::gpu::Queue& queue, std::span<const std::uint32_t> words) {
  assert(words.size() == selection_word_count() && "write_hidden takes one word per 32 splats");
  if (gaussian_count_ == 0) return;
  std::vector<GaussianEdit> edits;
  for (std::uint64_t first = 0; first < gaussian_count_; first += kEditChunk) {
    const std::uint64_t count = std::min<std::uint64_t>(kEditChunk, gaussian_count_ - first);
    edits.assign(count, GaussianEdit{});
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint64_t i = first + k;
      if ((words[i / 32] >> (i % 32)) & 1u) edits[k].flag_hsv = kHiddenFlags;
    }
    wgpuQueueWriteBuffer(queue.get(), buffers_.gaussians_edit.get(), first * sizeof(GaussianEdit), edits.data(),
                         count * sizeof(GaussianEdit));
  }
  invalidate();
}

qorm::Expected<std::vector<std::uint32_t>, std::string> Viewer::read_hidden(const qorm::gpu::GpuContext& ctx) const {
  std::vector<std::uint32_t> words(selection_word_count(), 0);
  for (std::uint64_t first = 0; first < gaussian_count_; first += kEditChunk) {
    const std::uint64_t count = std::min<std::uint64_t>(kEditChunk, gaussian_count_ - first);
    auto edits = qorm::gpu::read_buffer_as<GaussianEdit>(ctx, buffers_.gaussians_edit.get(),
                                                         first * sizeof(GaussianEdit), count);
    if (!edits) return qorm::unexpected(std::move(edits).error());
    // As the preprocess reads the flags: both bits set.
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint64_t i = first + k;
      if (((*edits)[k].flag_hsv & kHiddenFlags) == kHiddenFlags) words[i / 32] |= 1u << (i % 32);
    }
  }
  return words;
}

}  // namespace brisa

// Buffer and shader module creation.
#include "platform/webgpu/resources.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/log.h"
#include "platform/webgpu/diagnostics.h"
#include "platform/webgpu/strings.h"

namespace qorm::gpu {

Buffer create_buffer(WGPUDevice device, std::string_view label, std::uint64_t size,
                     WGPUBufferUsage usage, std::span<const std::uint8_t> initial_bytes) {
  WGPUBufferDescriptor desc{};
  desc.label = view(label);
  desc.usage = usage;
  desc.size = size;
  const bool fill = !initial_bytes.empty();
  if (fill) {
    // Mapping at creation needs a size that is a multiple of 4: 10 becomes (10 + 3) / 4 * 4 = 12,
    // and 12 stays 12.
    desc.size = (size + 3) / 4 * 4;
    desc.mappedAtCreation = 1;
  }
  Buffer buffer(wgpuDeviceCreateBuffer(device, &desc));
  if (fill && buffer) {
    void* mapped = wgpuBufferGetMappedRange(buffer.get(), 0, desc.size);
    if (mapped != nullptr) {
      // The min keeps the copy inside the requested size when more initial bytes are passed; the
      // surplus is dropped. With size 10 and 10 bytes, n is 10 and the memset clears the 2 padding
      // bytes.
      const std::size_t n = std::min<std::uint64_t>(initial_bytes.size(), size);
      std::memcpy(mapped, initial_bytes.data(), n);
      std::memset(static_cast<std::uint8_t*>(mapped) + n, 0, desc.size - n);
    }
    // Runs even when no range was returned, because the queue cannot use a buffer that is still
    // mapped.
    wgpuBufferUnmap(buffer.get());
  }
  return buffer;
}

ShaderModule create_shader_module(WGPUDevice device, std::string_view label,
                                  std::string_view wgsl) {
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = view(wgsl);
  WGPUShaderModuleDescriptor desc{};
  desc.nextInChain = &source.chain;
  desc.label = view(label);
  ShaderModule module(wgpuDeviceCreateShaderModule(device, &desc));
  if (!module) return module;

  // The library compiles while creating the module, so the messages are
  // ready and a spontaneous callback delivers them during this call. The
  // callback runs exactly once (also when cancelled) and frees its label.
  struct Context {
    // An owned copy, so the callback does not depend on the caller's string_view staying alive.
    std::string label;
  };
  WGPUCompilationInfoCallbackInfo info{};
  info.mode = WGPUCallbackMode_AllowSpontaneous;
  info.callback = [](WGPUCompilationInfoRequestStatus status, const WGPUCompilationInfo* ci,
                     void* user, void*) {
    // Taking ownership before the status check frees the context on the early return too.
    std::unique_ptr<Context> context(static_cast<Context*>(user));
    if (status != WGPUCompilationInfoRequestStatus_Success || ci == nullptr) return;
    const std::string& name = context->label;
    auto log = log::get("brisa");
    for (std::size_t i = 0; i < ci->messageCount; ++i) {
      const WGPUCompilationMessage& m = ci->messages[i];
      const std::string text = to_string(m.message);
      switch (m.type) {
        case WGPUCompilationMessageType_Error:
          count_gpu_error();
          log->error("{}:{}:{}: {}", name, m.lineNum, m.linePos, text);
          break;
        case WGPUCompilationMessageType_Warning:
          log->warn("{}:{}:{}: {}", name, m.lineNum, m.linePos, text);
          break;
        default:
          log->info("{}:{}:{}: {}", name, m.lineNum, m.linePos, text);
          break;
      }
    }
  };
  info.userdata1 = new Context{std::string(label)};
  // The returned future is dropped because spontaneous mode needs no wait to deliver the callback.
  // The callback only logs and counts, so the module is returned whatever the messages say.
  wgpuShaderModuleGetCompilationInfo(module.get(), info);
  return module;
}

}  // namespace qorm::gpu

// The program's WebGPU context: instance, adapter, device and queue, made
// with the device request of device_request.h, headless or for a window.
//
// Usage:
//   auto ctx = qorm::gpu::create_gpu_context();               // headless
//   if (!ctx) { print("Error: " + ctx.error()); return 1; }
//   WGPUDevice dev = ctx->device.get();  WGPUQueue q = ctx->queue.get();
//   ... record and submit ...
//   qorm::gpu::wait_idle(*ctx);                                 // see sync.h
// For a window: make the instance first, the surface from it (surface.h),
// then pass both:
//   auto inst = qorm::gpu::create_instance();
//   auto surf = qorm::gpu::create_xlib_surface(inst, display, window);
//   auto ctx = qorm::gpu::create_gpu_context(std::move(inst), surf.get());
// Errors of the device (validation, loss) go to the log and to
// gpu::validation_error_count() (diagnostics.h).
//
// The rest of the layer, all in qorm::gpu under platform/webgpu/:
//   webgpu_api.h     the C API subset (WGPU* types, wgpu* functions)
//   handles.h        move-only owners: Buffer, Device, ... (get, clone, reset)
//   strings.h        view("label") -> WGPUStringView; to_string(WGPUStringView)
//   resources.h      create_buffer(dev, label, size, usage, bytes),
//                    create_buffer_from<T>(...), create_shader_module(dev, label, wgsl)
//   sync.h           wait_idle(ctx), process_events_until(instance, flag)
//   readback.h       read_buffer(ctx, buf, off, size), read_buffer_as<T>(...),
//                    read_texture_rgba8(ctx, tex, w, h)
//   diagnostics.h    validation_error_count(), reset_validation_error_count()
//   device_request.h device_request(adapter_limits) -> label, features, limits
//   surface.h        create_xlib_surface(instance, display, window)
#pragma once
#include <string>

#include "platform/expected.h"
#include "platform/webgpu/handles.h"

namespace qorm::gpu {

// The adapter's identity as the library reports it.
struct AdapterDescription {
  std::string vendor;
  std::string architecture;
  std::string device;
  std::string description;
  WGPUBackendType backend_type = WGPUBackendType_Undefined;
  WGPUAdapterType adapter_type = WGPUAdapterType_Unknown;
};

struct GpuContext {
  Instance instance;
  Adapter adapter;
  Device device;
  Queue queue;
  WGPULimits adapter_limits{};  // what the adapter offers
  WGPULimits device_limits{};   // what the device got (read back after creation)
  AdapterDescription adapter_info;
};

// A new WebGPU instance (empty if the library could not make one). It allows
// waits with a timeout (wgpuInstanceWaitAny) when the library offers them.
Instance create_instance();

// Whether the instances of create_instance() allow waits with a timeout.
bool instance_waits_with_timeout();

// Requests an adapter (compatible with `compatible_surface` when not null),
// refuses Dawn's Null adapter as "no GPU", and requests the device with the
// program's request. Blocks until done. Error texts are user-facing.
qorm::Expected<GpuContext, std::string> create_gpu_context(Instance instance,
                                                           WGPUSurface compatible_surface);

// Headless: the same with a fresh instance and no surface.
qorm::Expected<GpuContext, std::string> create_gpu_context();

}  // namespace qorm::gpu

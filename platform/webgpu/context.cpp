// Instance, adapter and device creation.
#include "platform/webgpu/context.h"

#include <atomic>
#include <memory>

#include "platform/log.h"
#include "platform/webgpu/device_request.h"
#include "platform/webgpu/strings.h"
#include "platform/webgpu/sync.h"

namespace qorm::gpu {
namespace {

// The graphics API an adapter drives, for the log (on Windows Dawn may pick
// Direct3D 12, 11 or Vulkan).
const char* backend_name(WGPUBackendType type) {
  switch (type) {
    case WGPUBackendType_D3D11: return "Direct3D 11";
    case WGPUBackendType_D3D12: return "Direct3D 12";
    case WGPUBackendType_Metal: return "Metal";
    case WGPUBackendType_Vulkan: return "Vulkan";
    case WGPUBackendType_OpenGL: return "OpenGL";
    case WGPUBackendType_OpenGLES: return "OpenGL ES";
    case WGPUBackendType_Null: return "the Null backend";
    default: return "an unknown backend";
  }
}

// What a request's callback leaves for the function that waits on it. done is stored last: a
// thread that sees it true also sees the plain fields written before it.
template <class H>
struct Request {
  std::atomic<bool> done{false};
  bool ok = false;
  H handle = nullptr;
  std::string message;
};

AdapterDescription describe(WGPUAdapter adapter) {
  WGPUAdapterInfo info{};
  AdapterDescription d;
  // When the query fails, the description keeps its default values.
  if (wgpuAdapterGetInfo(adapter, &info) != WGPUStatus_Success) return d;
  d.vendor = to_string(info.vendor);
  d.architecture = to_string(info.architecture);
  d.device = to_string(info.device);
  d.description = to_string(info.description);
  d.backend_type = info.backendType;
  d.adapter_type = info.adapterType;
  // Releases the strings held by info, so it must come after the last use of them.
  wgpuAdapterInfoFreeMembers(info);
  return d;
}

qorm::Expected<Adapter, std::string> request_adapter(WGPUInstance instance, WGPUSurface surface) {
  WGPURequestAdapterOptions options{};
  options.featureLevel = WGPUFeatureLevel_Core;
  // A preference, not a demand: on a machine with two GPUs it favours the faster one, but another
  // adapter may still be returned.
  options.powerPreference = WGPUPowerPreference_HighPerformance;
  // With a surface, the adapter must be able to present to it; null sets no such condition.
  options.compatibleSurface = surface;
  // Shared with the callback, which may outlive a timed-out wait.
  auto req = std::make_shared<Request<WGPUAdapter>>();
  // The callback gets only a raw pointer, so a shared_ptr on the heap carries its share of the
  // request. The callback deletes it after its last write; until then the request stays alive even
  // if this function has returned.
  auto* keep = new std::shared_ptr<Request<WGPUAdapter>>(req);
  WGPURequestAdapterCallbackInfo info{};
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  info.callback = [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message,
                     void* user, void*) {
    auto* p = static_cast<std::shared_ptr<Request<WGPUAdapter>>*>(user);
    (*p)->ok = status == WGPURequestAdapterStatus_Success && adapter != nullptr;
    (*p)->handle = adapter;
    (*p)->message = to_string(message);
    (*p)->done.store(true);
    delete p;
  };
  info.userdata1 = keep;
  wgpuInstanceRequestAdapter(instance, &options, info);
  // In the AllowProcessEvents mode the callback does not run on its own; it needs the instance's
  // events to be processed, so sleeping on done alone would not be enough.
  if (!process_events_until(instance, req->done))
    return qorm::unexpected(std::string("No GPU adapter found: the request timed out"));
  Adapter adapter(req->handle);
  if (!req->ok)
    return qorm::unexpected("No GPU adapter found" +
                            (req->message.empty() ? std::string() : ": " + req->message));
  return adapter;
}

qorm::Expected<Device, std::string> request_device(WGPUInstance instance, WGPUAdapter adapter,
                                                   const DeviceRequest& request) {
  const WGPUDeviceDescriptor desc = request.descriptor();
  // The same hand-over as in request_adapter: one share stays here and one travels with the
  // callback, so a late answer still writes to live memory.
  auto req = std::make_shared<Request<WGPUDevice>>();
  auto* keep = new std::shared_ptr<Request<WGPUDevice>>(req);
  WGPURequestDeviceCallbackInfo info{};
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  info.callback = [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message,
                     void* user, void*) {
    auto* p = static_cast<std::shared_ptr<Request<WGPUDevice>>*>(user);
    (*p)->ok = status == WGPURequestDeviceStatus_Success && device != nullptr;
    (*p)->handle = device;
    (*p)->message = to_string(message);
    (*p)->done.store(true);
    delete p;
  };
  info.userdata1 = keep;
  wgpuAdapterRequestDevice(adapter, &desc, info);
  if (!process_events_until(instance, req->done))
    return qorm::unexpected(std::string("GPU device request failed: the request timed out"));
  Device device(req->handle);
  // Unlike a timeout, this is an answer from the implementation, so its own message is passed on.
  if (!req->ok) return qorm::unexpected("GPU device request failed: " + req->message);
  return device;
}

}  // namespace

namespace {
// One flag for the whole process, describing the instance that create_instance made last; atomic
// so that it can be read from other threads.
std::atomic<bool> g_timed_waits{false};
}

// Tries for an instance with timed waits where they are offered. If they are not, or that creation
// fails, it makes a default instance and clears the flag, so the flag matches what is returned.
// The result can still be null, which create_gpu_context checks.
Instance create_instance() {
  WGPUInstanceCapabilities offered{};
  if (wgpuGetInstanceCapabilities(&offered) == WGPUStatus_Success && offered.timedWaitAnyEnable) {
    WGPUInstanceDescriptor desc{};
    desc.features.timedWaitAnyEnable = 1;
    // Takes the offered maximum, so the request does not exceed what the implementation supports.
    desc.features.timedWaitAnyMaxCount = offered.timedWaitAnyMaxCount;
    Instance instance(wgpuCreateInstance(&desc));
    if (instance) {
      g_timed_waits.store(true);
      return instance;
    }
  }
  g_timed_waits.store(false);
  return Instance(wgpuCreateInstance(nullptr));
}

// False until create_instance has made an instance with timed waits.
bool instance_waits_with_timeout() { return g_timed_waits.load(); }

// Builds the context in order of dependence: instance, adapter, limits, device, queue. Each
// failing step returns its error text and drops the partly filled context. The instance is taken
// over, so the caller no longer holds it afterwards.
qorm::Expected<GpuContext, std::string> create_gpu_context(Instance instance,
                                                           WGPUSurface compatible_surface) {
  auto log = log::get("brisa");
  if (!instance) return qorm::unexpected(std::string("Could not create a WebGPU instance"));
  GpuContext ctx;
  ctx.instance = std::move(instance);

  auto adapter = request_adapter(ctx.instance.get(), compatible_surface);
  if (!adapter) return qorm::unexpected(adapter.error());
  ctx.adapter = std::move(*adapter);
  ctx.adapter_info = describe(ctx.adapter.get());
  // Dawn falls back to its Null backend when no real driver works; it
  // accepts every call and draws nothing, so it counts as no GPU at all.
  if (ctx.adapter_info.backend_type == WGPUBackendType_Null)
    return qorm::unexpected(
        std::string("No GPU found: only the Null adapter is available, which draws nothing"));
  log->info("GPU adapter: {} ({}) through {}", ctx.adapter_info.device, ctx.adapter_info.description,
            backend_name(ctx.adapter_info.backend_type));

  // Must come before the device is requested, because device_request works from these limits.
  if (wgpuAdapterGetLimits(ctx.adapter.get(), &ctx.adapter_limits) != WGPUStatus_Success)
    return qorm::unexpected(std::string("Could not read the GPU adapter's limits"));
  const DeviceRequest request = device_request(ctx.adapter_limits);
  auto device = request_device(ctx.instance.get(), ctx.adapter.get(), request);
  if (!device) return qorm::unexpected(device.error());
  ctx.device = std::move(*device);
  // Kept apart from the adapter's limits: a device gets the limits granted to it, which can be
  // lower than what the adapter supports.
  wgpuDeviceGetLimits(ctx.device.get(), &ctx.device_limits);
  ctx.queue = Queue(wgpuDeviceGetQueue(ctx.device.get()));
  if (!ctx.queue) return qorm::unexpected(std::string("The GPU device has no queue"));
  return ctx;
}

// For use without a window: the null surface means the adapter need not be able to present.
qorm::Expected<GpuContext, std::string> create_gpu_context() {
  return create_gpu_context(create_instance(), nullptr);
}

}  // namespace qorm::gpu

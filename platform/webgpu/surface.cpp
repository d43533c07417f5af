// Surface creation from an Xlib window.
#include "platform/webgpu/surface.h"

#include "platform/webgpu/strings.h"

namespace qorm::gpu {

Surface create_xlib_surface(const Instance& instance, void* display, std::uint64_t window) {
  WGPUSurfaceSourceXlibWindow source{};
  source.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
  source.display = display;
  source.window = window;
  WGPUSurfaceDescriptor desc{};
  desc.nextInChain = &source.chain;
  desc.label = view("qorm surface");
  return Surface(wgpuInstanceCreateSurface(instance.get(), &desc));
}

}  // namespace qorm::gpu

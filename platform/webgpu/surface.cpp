// Surface creation from a native window.
#include "platform/webgpu/surface.h"

#include "platform/webgpu/strings.h"

namespace qorm::gpu {
namespace {

// `source` is the chain header at the start of a platform struct; the library reads its sType to
// learn which struct surrounds it. That struct lives on the caller's stack, which is enough
// because the call reads it before returning.
Surface create_surface(const Instance& instance, WGPUChainedStruct* source) {
  WGPUSurfaceDescriptor desc{};
  desc.nextInChain = source;
  desc.label = view("qorm surface");
  return Surface(wgpuInstanceCreateSurface(instance.get(), &desc));
}

}  // namespace

Surface create_xlib_surface(const Instance& instance, void* display, std::uint64_t window) {
  WGPUSurfaceSourceXlibWindow source{};
  // The tag must match the struct type, or the members after the chain would be misread.
  source.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
  source.display = display;
  source.window = window;
  return create_surface(instance, &source.chain);
}

Surface create_hwnd_surface(const Instance& instance, void* hinstance, void* hwnd) {
  WGPUSurfaceSourceWindowsHWND source{};
  source.chain.sType = WGPUSType_SurfaceSourceWindowsHWND;
  source.hinstance = hinstance;
  source.hwnd = hwnd;
  return create_surface(instance, &source.chain);
}

}  // namespace qorm::gpu

// Turning the waiting scene file into the scene shown (frame update step 3).
#pragma once
#include <functional>
#include <string>

#include "app/main_app.h"
#include "brisa/gaussian.h"

namespace qorm {

class GpuRenderer;

// Builds the GPU state of a scene; the real one is GpuRenderer::create.
using GpuRendererFactory = std::function<Expected<GpuRenderer, std::string>(
    const MainApp& app, const brisa::Gaussians& splats, const CameraState& camera)>;

// Takes pending_load; with a path: checks the GPU handles, reads the
// metadata (defaults on failure) and the splats, fits the camera, builds the
// GPU state and puts it in the renderer slot, then reports "Loaded NAME (N
// gaussians)". Each failure leaves the status "Error: ..." and the shown
// scene as it was (a failure of the GPU state comes after the camera was
// refitted). Blocks the UI thread while it reads and uploads.
void load_pending_scene(MainApp& app);

// The same with another GPU state builder (tests).
void load_pending_scene(MainApp& app, const GpuRendererFactory& build);

}  // namespace qorm

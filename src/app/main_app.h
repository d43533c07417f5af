// The whole application state. The application frame owns one MainApp and
// calls update() (app/frame_update.h) once per frame on the UI thread.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <imgui.h>

#include "app/camera_state.h"
#include "app/presets.h"
#include "app/text_table.h"
#include "platform/expected.h"
#include "platform/webgpu/handles.h"
#include "sharp/setup_state.h"
#include "sharp/shared_log.h"
#include "sharp/worker.h"

namespace qorm {

struct RendererSlot;
struct SceneLoadJob;

// Result of the setup thread: success, or the error message.
using SetupResult = Expected<std::monostate, std::string>;
// Result of the prediction thread: the output folder, or the failure message.
using PredictResult = Expected<std::string, std::string>;

struct MainApp {
  std::optional<std::filesystem::path> current_file;  // scene shown now; set only by a successful load
  std::optional<std::filesystem::path> pending_load;  // scene waiting for the next update's load
  std::shared_ptr<SceneLoadJob> scene_job;            // scene being read on the loading thread
  SetupState setup_state;                             // Ready if the tool was found at creation
  CameraState camera;
  std::optional<Worker<PredictResult>> predict_thread;
  std::shared_ptr<gpu::Device> gpu_device;  // absent without a GPU render state
  std::shared_ptr<gpu::Queue> gpu_queue;
  PresetStore presets;
  std::optional<Worker<SetupResult>> setup_thread;
  std::shared_ptr<RendererSlot> renderer;  // shared with each frame's paint callback
  std::shared_ptr<SharedLog> setup_log = std::make_shared<SharedLog>();
  std::string input_path;
  std::string output_dir;
  std::string status;  // empty is shown as the "ready" text
  std::string sharp_exe;
  std::string preset_name;
  std::optional<ImTextureID> logo_texture;  // registered on the first update
  float fps_speed = 0.05f;
  float fps_sensitivity = 3.0f;
  float pan_speed = 3.0f;
  std::array<float, 2> box_start{0, 0};  // window points
  std::array<float, 2> box_end{0, 0};
  bool box_active = false;
  WGPUTextureFormat target_format = WGPUTextureFormat_Undefined;  // the window's colour target
  bool predicting = false;
  bool scene_loaded = false;  // never cleared
  NavMode nav_mode = NavMode::Blender;
  bool mouse_captured = false;
  Language language = Language::English;
};

}  // namespace qorm

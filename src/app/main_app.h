// The whole application state. The application frame owns one MainApp and
// calls update() (app/frame_update.h) once per frame on the UI thread.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <imgui.h>

#include "app/camera/camera_state.h"
#include "app/camera/path_editor.h"
#include "app/camera/reset_view.h"
#include "app/edit/edit_history.h"
#include "app/edit/selection_gesture.h"
#include "app/presets/presets.h"
#include "app/setup_state.h"
#include "app/status.h"
#include "app/ui/text_table.h"
#include "platform/process.h"
#include "platform/shared_log.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/handles.h"
#include "platform/webgpu/pipeline_cache.h"
#include "platform/worker.h"
#include "sharp/sharp_predict.h"
#include "sharp/sharp_setup.h"

namespace qorm {

struct PathExportJob;
struct RendererSlot;
struct SceneLoadJob;
struct SceneSaveJob;

struct MainApp {
  std::optional<std::filesystem::path> current_file;  // scene shown now; set only by a successful load
  std::optional<std::filesystem::path> pending_load;  // scene waiting for the next update's load
  std::shared_ptr<SceneLoadJob> scene_job;            // scene being read on the loading thread
  // The start of the load whose scene the last update put on screen, until
  // the frame is told (Frame::note_scene_shown).
  std::optional<std::chrono::steady_clock::time_point> scene_shown_from;
  std::optional<SceneFraming> framing;                // current_file's framing, kept for Reset View
  SetupState setup_state;                             // Ready if the tool was found at creation
  CameraState camera;
  std::optional<Worker<PredictResult>> predict_thread;  // held from the run button until poll_predict
  std::shared_ptr<gpu::Device> gpu_device;  // absent without a GPU render state
  std::shared_ptr<gpu::Queue> gpu_queue;
  std::shared_ptr<gpu::PipelineCache> gpu_pipelines;  // the device's pipelines, shared by every scene's viewer
  std::shared_ptr<gpu::GpuContext> gpu_context;  // the same device, for blocking read-backs (selections, saves)
  EditHistory edits;                             // the shown scene's selection and deleted splats, with undo
  EditTool edit_tool = EditTool::None;           // the selection tool the left button works, if any
  SelectionGesture gesture;                      // the selection tool's drag in progress
  bool gpu_selection_ahead = false;              // the GPU's selection holds a gesture's queries not yet in edits
  float brush_radius = 24.0f;                    // points
  std::shared_ptr<SceneSaveJob> save_job;        // the edited scene being written on a saving thread
  std::optional<std::filesystem::path> shot_folder;  // where screenshots go; none: the scene's folder
  int shot_size = 0;                                 // 0: the viewport's size, else 1 + index in kShotSizes
  CameraPathEditor path_editor;                      // the Camera path section's keyframes, playback and video settings
  std::shared_ptr<PathExportJob> export_job;         // the path's video being drawn and written
  PresetStore presets;
  PresetsFile presets_file;  // where the presets are saved, and what the file held
  std::optional<Worker<SetupResult>> setup_thread;
  std::shared_ptr<RendererSlot> renderer;  // shared with each frame's paint callback
  std::shared_ptr<SharedLog> setup_log = std::make_shared<SharedLog>();
  std::shared_ptr<ProcessStop> predict_stop;  // stops the running prediction's tool (Cancel, close)
  std::shared_ptr<ProcessStop> setup_stop;    // stops the running setup's programs
  std::string input_path;
  std::string output_dir;
  Status status;  // empty is shown as the "ready" text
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
  NavMode nav_mode = NavMode::Blender;
  bool mouse_captured = false;
  Language language = Language::English;
};

// Flags derived from the state above rather than stored beside it.

// A scene has been shown: the first successful load sets current_file,
// and nothing clears it.
inline bool scene_loaded(const MainApp& app) { return app.current_file.has_value(); }

// A prediction runs: its thread is held until poll_predict takes the result.
inline bool predicting(const MainApp& app) { return app.predict_thread.has_value(); }

}  // namespace qorm

// Running the tool's prediction: the thread's body, the run button's start
// step and the frame update's result step.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "app/main_app.h"

namespace qorm {

// Body of the prediction thread: runs `exe` with "predict", "-i", `input`,
// "-o", `output` in the working directory "ml-sharp". `exe` is resolved
// against this process's working directory when it is a relative path with a
// folder part, and on PATH when it is a bare name. Returns `output`
// unchanged on exit code 0; otherwise "Failed: " and the system's text when
// the tool cannot start, or "Failed:\n" and the tool's standard error.
PredictResult run_predict(std::string exe, std::string input, std::string output);

// The run button: with both fields filled, starts the prediction thread on
// copies of `sharp_exe`, `input_path` and `output_dir`, sets `predicting`
// and the running status (texts in the current language). With either field
// empty only the status changes. A thread that cannot be created leaves
// `predicting` false and the status "Failed to start thread: ...".
void start_predict(MainApp& app);

// The first entry of `folder`, in listing order, whose extension is exactly
// "ply" (case-sensitive; ".ply" alone has no extension). None when the folder
// cannot be listed or holds no such entry.
std::optional<std::filesystem::path> first_ply_entry(const std::filesystem::path& folder);

// Frame-update step: when `predict_thread` holds a finished thread, takes
// and joins it and sets `status` (and `pending_load` to the first ".ply"
// entry of the output folder on success). A running thread is left alone.
void poll_predict(MainApp& app);

}  // namespace qorm

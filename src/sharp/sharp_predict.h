// Running the tool's prediction: the thread's body, the run button's start
// step, the Cancel button and the frame update's result step.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "app/main_app.h"
#include "platform/process.h"

namespace qorm {

// Body of the prediction thread: runs `exe` with "predict", "-i", `input`,
// "-o", `output` in the working directory "ml-sharp". `input` and `output`
// are made absolute against this process's working directory first, so the
// tool, which runs inside "ml-sharp", writes where the result is looked for.
// `exe` is resolved against this process's working directory when it is a
// relative path with a folder part, and on PATH when it is a bare name.
// On exit code 0 returns the absolute output folder and the first ".ply"
// entry (listing order, see first_ply_entry) that the run created or
// changed; a run that wrote none is a failure ("Failed: the tool wrote no
// .ply file in ..."). Otherwise: "Failed: " and the system's text when the
// tool cannot start; "Failed:\n" and the tool's standard error for a
// non-zero exit code; "Failed: killed by signal SIGx (...)" followed by a
// line feed and the standard error when there is any, for a tool ended by a
// signal; "Cancelled" when `stop` was requested.
PredictResult run_predict(std::string exe, std::string input, std::string output, ProcessStop* stop = nullptr);

// The run button: with both fields filled, starts the prediction thread on
// copies of `sharp_exe`, `input_path` and `output_dir` with a fresh
// `predict_stop`, sets `predicting` and the running status (texts in the
// current language). With either field empty only the status changes. A
// thread that cannot be created leaves `predicting` false and the status
// "Failed to start thread: ...".
void start_predict(MainApp& app);

// The Cancel button while `predicting`: asks the running tool to end (its
// process group gets SIGTERM, then SIGKILL after a grace). The thread then
// finishes with "Cancelled", which poll_predict shows.
void cancel_predict(MainApp& app);

// The first entry of `folder`, in listing order, whose extension is exactly
// "ply" (case-sensitive; ".ply" alone has no extension). None when the folder
// cannot be listed or holds no such entry.
std::optional<std::filesystem::path> first_ply_entry(const std::filesystem::path& folder);

// Frame-update step: when `predict_thread` holds a finished thread, takes
// and joins it and sets `status` (and `pending_load` to the scene the run
// wrote, on success). A running thread is left alone.
void poll_predict(MainApp& app);

}  // namespace qorm

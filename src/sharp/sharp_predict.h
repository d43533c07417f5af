// Running the tool's prediction: the thread's body and the pick of the
// scene file it wrote. The application's side (the run and Cancel buttons,
// the frame update's result step) is in app/sharp_jobs.h.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/expected.h"
#include "platform/process.h"

namespace qorm {

// A finished prediction: the output folder as the tool was given it
// (absolute) and the scene file the run wrote there.
struct PredictOutput {
  std::string folder;
  std::filesystem::path scene;
};
// Result of the prediction thread: its output, or the failure message.
using PredictResult = Expected<PredictOutput, std::string>;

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

// The first entry of `folder`, in listing order, whose extension is exactly
// "ply" (case-sensitive; ".ply" alone has no extension). None when the folder
// cannot be listed or holds no such entry.
std::optional<std::filesystem::path> first_ply_entry(const std::filesystem::path& folder);

}  // namespace qorm

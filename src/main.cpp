// Program entry: logging, the main window's options, and the creation hook
// that builds MainApp.  Usage: qorm [SCENE.ply]
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_creation.h"
#include "app/frame_update.h"
#include "app/sharp_jobs.h"
#include "app/ui/logo.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/program_start.h"
#include "platform/window.h"

namespace {

// The frame's view of the application.
class QormApp final : public qorm::platform::FrameApp {
 public:
  explicit QormApp(qorm::MainApp app) : app_(std::move(app)) {}
  // The window has closed: a tool still running ends with the program.
  ~QormApp() override { qorm::end_tool_runs(app_); }
  void update(qorm::platform::Frame& frame) override { qorm::update(app_, frame); }
  qorm::MainApp& state() { return app_; }

 private:
  qorm::MainApp app_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = qorm::platform::start_program(argc, argv);
  qorm::log::init();
  qorm::end_running_programs_on_exit_signals();

  // An optional scene on the command line is loaded by the first update,
  // as if it had been dropped on the window.
  std::optional<std::filesystem::path> initial_scene;
  if (args.size() > 1) initial_scene = qorm::path_from_utf8(args[1]);
  if (args.size() > 2) qorm::log::get("qorm")->warn("Only the first argument is used as a scene file");

  qorm::platform::WindowOptions options;
  options.app_name = "QORM";
  options.title = "QORM \u2014 Harlune Image to Gauss";
  options.width = 1280;
  options.height = 800;
  options.min_width = 800;
  options.min_height = 500;
  options.icon = qorm::decode_logo();  // no icon if it cannot be decoded

  auto result = qorm::platform::run_app(options, [&](const qorm::platform::CreationContext& context) {
    qorm::install_interface_fonts();
    auto app = std::make_unique<QormApp>(qorm::create_main_app(context));
    if (initial_scene) app->state().pending_load = *initial_scene;
    return app;
  });
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}

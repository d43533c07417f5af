// MainApp creation.
#include "app/app_creation.h"

#include "app/sharp_jobs.h"
#include "app/version.h"
#include "brisa/gpu/viewer.h"
#include "gpu_renderer/gpu_renderer.h"
#include "platform/fonts.h"

namespace qorm {

std::vector<std::string_view> interface_texts() {
  std::vector<std::string_view> texts;
  for (Language language : {Language::English, Language::Chinese}) {
    for (const UiText& text : text_entries(text_table(language))) texts.push_back(text.view());
  }
  for (const UiText& text : extra_text_entries()) texts.push_back(text.view());
  for (std::string_view fixed : {"QORM", kBylineText, "English", "\u4e2d\u6587", "Blender", "WASD",
                                 "FOV", "path...", "\u2026"}) {
    texts.push_back(fixed);
  }
  return texts;
}

void install_interface_fonts() {
  const auto texts = interface_texts();
  platform::install_fonts(platform::read_interface_font_files(), texts);
}

MainApp create_main_app(const platform::CreationContext& context) {
  MainApp app;
  app.sharp_exe = locate_sharp_exe();
  app.setup_state = initial_setup_state(app.sharp_exe);
  app.renderer = std::make_shared<RendererSlot>();
  app.presets_file = locate_presets();
  app.presets = load_presets(app.presets_file);
  app.setup_log = std::make_shared<SharedLog>();
  if (context.device && context.queue) {
    app.gpu_device = context.device;
    app.gpu_queue = context.queue;
    app.target_format = context.target_format;
    app.gpu_context = context.gpu;
    // The pipelines every scene needs start now, while the window opens and
    // the first file is read.
    app.gpu_pipelines = std::make_shared<gpu::PipelineCache>(
        context.gpu ? context.gpu->instance.get() : nullptr, context.device->get());
    brisa::Viewer::prepare_pipelines(*app.gpu_pipelines);
  }
  return app;
}

}  // namespace qorm

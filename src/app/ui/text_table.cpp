// The two interface text tables and their lookup.
#include "app/ui/text_table.h"

#include "sharp/sharp_settings.h"

namespace qorm {
namespace {

constexpr TextTable kEnglish{
    "Harlune Image to Gauss",
    "Preview PLY",
    "Open .ply file...",
    "gaussians",
    "Image -> 3DGS",
    "ml-sharp: ready",
    "ml-sharp: not installed",
    "External integration: Apple SHARP \u2014 single-image 3D Gaussian Splatting.\n"
    "Source: " QORM_SHARP_REPO_URL "\n"
    "License: Apple Sample Code License",
    "Setup ml-sharp (auto download & install)",
    "Requires: git, Python 3.13 (recommended)",
    "Installing ml-sharp...",
    "ml-sharp setup failed",
    "Retry setup",
    "Input image / folder:",
    "Output directory:",
    "Browse",
    "Run Predict",
    "Processing...",
    "Navigation",
    "Mode:",
    "MMB: orbit",
    "Shift+MMB: pan",
    "Scroll: zoom",
    "Shift+B: box zoom",
    "LMB: orbit (alt)",
    "Pan speed",
    "Mouse captured - Esc to release",
    "Click viewport to capture mouse",
    "WASD: move",
    "Space: up  Ctrl: down",
    "Mouse: look around",
    "Shift: fast move",
    "Esc: release mouse",
    "Move speed",
    "Look sensitivity",
    "Reset View",
    "Presets",
    "Save",
    "Load",
    "Open or drop a .ply file",
    "Ready",
    "Select input image and output directory first",
    "Running ml-sharp predict...",
    "Done! Output:",
};

constexpr TextTable kChinese{
    "图片转高斯椭球",
    "预览 PLY",
    "打开 .ply 文件...",
    "个高斯",
    "图片 -> 3DGS",
    "ml-sharp: 就绪",
    "ml-sharp: 未安装",
    "外部集成 Apple SHARP \u2014 单图生成 3D 高斯椭球\n"
    "来源: " QORM_SHARP_REPO_URL "\n"
    "许可: Apple Sample Code License",
    "安装 ml-sharp (自动下载并配置)",
    "需要: git、Python 3.13（推荐）",
    "正在安装 ml-sharp...",
    "ml-sharp 安装失败",
    "重试安装",
    "输入图片/文件夹:",
    "输出目录:",
    "浏览",
    "运行推理",
    "处理中...",
    "导航控制",
    "模式:",
    "中键: 旋转",
    "Shift+中键: 平移",
    "滚轮: 缩放",
    "Shift+B: 框选放大",
    "左键: 旋转 (备选)",
    "平移速度",
    "鼠标已捕获 - Esc 释放",
    "点击视口捕获鼠标",
    "WASD: 移动",
    "空格: 上升  Ctrl: 下降",
    "鼠标: 环顾",
    "Shift: 加速",
    "Esc: 释放鼠标",
    "移动速度",
    "视角灵敏度",
    "重置视角",
    "预设",
    "保存",
    "加载",
    "打开或拖入 .ply 文件",
    "就绪",
    "请先选择输入图片和输出目录",
    "正在运行 ml-sharp 推理...",
    "完成! 输出:",
};


#define QORM_TEXT_KEYS(X)                                                                      \
  X(app_title) X(preview_heading) X(open_ply) X(gaussians_word) X(image_heading)               \
  X(sharp_ready) X(sharp_not_installed) X(sharp_about) X(setup_button) X(setup_requires)       \
  X(installing_notice) X(setup_failed) X(retry_setup) X(input_label) X(output_label)           \
  X(browse) X(run_predict) X(processing) X(navigation_heading) X(mode_label)                   \
  X(help_mmb_orbit) X(help_shift_mmb_pan) X(help_scroll_zoom) X(help_box_zoom)                 \
  X(help_lmb_orbit) X(pan_speed_label) X(captured_hint) X(click_to_capture) X(help_wasd)       \
  X(help_up_down) X(help_look) X(help_fast) X(help_release) X(move_speed_label)                \
  X(look_sensitivity_label) X(reset_view_label) X(presets_heading) X(save_preset)              \
  X(load_preset) X(open_or_drop) X(ready) X(select_input_first) X(running_predict)             \
  X(done_output)

#define QORM_KEY_NAME(k) #k,
#define QORM_KEY_MEMBER(k) &TextTable::k,
constexpr std::array<std::string_view, kTextCount> kKeys{QORM_TEXT_KEYS(QORM_KEY_NAME)};
constexpr std::array<UiText TextTable::*, kTextCount> kMembers{QORM_TEXT_KEYS(QORM_KEY_MEMBER)};
#undef QORM_KEY_NAME
#undef QORM_KEY_MEMBER
#undef QORM_TEXT_KEYS

static_assert(sizeof(TextTable) == kTextCount * sizeof(UiText), "one member per key");

}  // namespace

const TextTable& text_table(Language language) {
  return language == Language::Chinese ? kChinese : kEnglish;
}

const std::array<std::string_view, kTextCount>& text_keys() { return kKeys; }

std::array<UiText, kTextCount> text_entries(const TextTable& table) {
  std::array<UiText, kTextCount> out;
  for (std::size_t i = 0; i < kTextCount; ++i) out[i] = table.*kMembers[i];
  return out;
}

}  // namespace qorm

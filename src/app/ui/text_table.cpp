// The two interface text tables and their lookup.
#include "app/ui/text_table.h"

#include "sharp/sharp_settings.h"

namespace qorm {
namespace {

// Holds interface strings in two languages as compile-time tables and hands them out by reference
// or as flat lists. A caller gets the main table for a language from text_table and passes it on;
// extra_texts recognises that table by its address and returns the second table in the same
// language. Lists of member pointers let the code walk the fields, both for the listings and for
// the compile-time checks, so a text missing in one language stops the build.
constexpr TextTable kEnglish{
    .app_title = "Harlune Image to Gauss",
    .preview_heading = "Preview PLY",
    .open_ply = "Open .ply file...",
    .gaussians_word = "gaussians",
    .image_heading = "Image -> 3DGS",
    .sharp_ready = "ml-sharp: ready",
    .sharp_not_installed = "ml-sharp: not installed",
    .sharp_about =
        "External integration: Apple SHARP \u2014 single-image 3D Gaussian Splatting.\n"
        "Source: " QORM_SHARP_REPO_URL "\n"
        "License: Apple Sample Code License",
    .setup_button = "Setup ml-sharp (auto download & install)",
    .setup_requires = "Requires: git, Python 3.13 (recommended)",
    .installing_notice = "Installing ml-sharp...",
    .setup_failed = "ml-sharp setup failed",
    .retry_setup = "Retry setup",
    .input_label = "Input image / folder:",
    .output_label = "Output directory:",
    .browse = "Browse",
    .run_predict = "Run Predict",
    .processing = "Processing...",
    .navigation_heading = "Navigation",
    .mode_label = "Mode:",
    .help_mmb_orbit = "MMB: orbit",
    .help_shift_mmb_pan = "Shift+MMB: pan",
    .help_scroll_zoom = "Scroll: zoom",
    .help_box_zoom = "Shift+B: box zoom",
    .help_lmb_orbit = "LMB: orbit (alt)",
    .pan_speed_label = "Pan speed",
    .captured_hint = "Mouse captured - Esc to release",
    .click_to_capture = "Click viewport to capture mouse",
    .help_wasd = "WASD: move",
    .help_up_down = "Space: up  Ctrl: down",
    .help_look = "Mouse: look around",
    .help_fast = "Shift: fast move",
    .help_release = "Esc: release mouse",
    .move_speed_label = "Move speed",
    .look_sensitivity_label = "Look sensitivity",
    .reset_view_label = "Reset View",
    .presets_heading = "Presets",
    .save_preset = "Save",
    .load_preset = "Load",
    .open_or_drop = "Open or drop a .ply file",
    .ready = "Ready",
    .select_input_first = "Select input image and output directory first",
    .running_predict = "Running ml-sharp predict...",
    .done_output = "Done! Output:",
};

// Designated initialisers must follow the order in which the struct declares its members, so a new
// text goes at the same place in both tables. The repository macro has to be a string literal, as
// it is joined to its neighbours at compile time.
constexpr TextTable kChinese{
    .app_title = "图片转高斯椭球",
    .preview_heading = "预览 PLY",
    .open_ply = "打开 .ply 文件...",
    .gaussians_word = "个高斯",
    .image_heading = "图片 -> 3DGS",
    .sharp_ready = "ml-sharp: 就绪",
    .sharp_not_installed = "ml-sharp: 未安装",
    .sharp_about =
        "外部集成 Apple SHARP \u2014 单图生成 3D 高斯椭球\n"
        "来源: " QORM_SHARP_REPO_URL "\n"
        "许可: Apple Sample Code License",
    .setup_button = "安装 ml-sharp (自动下载并配置)",
    .setup_requires = "需要: git、Python 3.13（推荐）",
    .installing_notice = "正在安装 ml-sharp...",
    .setup_failed = "ml-sharp 安装失败",
    .retry_setup = "重试安装",
    .input_label = "输入图片/文件夹:",
    .output_label = "输出目录:",
    .browse = "浏览",
    .run_predict = "运行推理",
    .processing = "处理中...",
    .navigation_heading = "导航控制",
    .mode_label = "模式:",
    .help_mmb_orbit = "中键: 旋转",
    .help_shift_mmb_pan = "Shift+中键: 平移",
    .help_scroll_zoom = "滚轮: 缩放",
    .help_box_zoom = "Shift+B: 框选放大",
    .help_lmb_orbit = "左键: 旋转 (备选)",
    .pan_speed_label = "平移速度",
    .captured_hint = "鼠标已捕获 - Esc 释放",
    .click_to_capture = "点击视口捕获鼠标",
    .help_wasd = "WASD: 移动",
    .help_up_down = "空格: 上升  Ctrl: 下降",
    .help_look = "鼠标: 环顾",
    .help_fast = "Shift: 加速",
    .help_release = "Esc: 释放鼠标",
    .move_speed_label = "移动速度",
    .look_sensitivity_label = "视角灵敏度",
    .reset_view_label = "重置视角",
    .presets_heading = "预设",
    .save_preset = "保存",
    .load_preset = "加载",
    .open_or_drop = "打开或拖入 .ply 文件",
    .ready = "就绪",
    .select_input_first = "请先选择输入图片和输出目录",
    .running_predict = "正在运行 ml-sharp 推理...",
    .done_output = "完成! 输出:",
};


// One list expanded twice below, so a key's name and its member cannot get different positions. A
// new text needs an entry here besides its struct member and its line in both tables.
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

// Turns `ready` into the string "ready" followed by a comma.
#define QORM_KEY_NAME(k) #k,
// Turns `ready` into the member pointer `&TextTable::ready` followed by a comma.
#define QORM_KEY_MEMBER(k) &TextTable::k,
// Index 2 here is "open_ply" and index 2 of `kMembers` is that same field. More entries than
// `kTextCount` do not compile.
constexpr std::array<std::string_view, kTextCount> kKeys{QORM_TEXT_KEYS(QORM_KEY_NAME)};
// With fewer entries than `kTextCount` the rest would be null member pointers, and the check
// below, which follows each one at compile time, would then fail to build.
constexpr std::array<UiText TextTable::*, kTextCount> kMembers{QORM_TEXT_KEYS(QORM_KEY_MEMBER)};
#undef QORM_KEY_NAME
#undef QORM_KEY_MEMBER
#undef QORM_TEXT_KEYS

// Works because the struct holds nothing but UiText members: a member added without a key makes
// the left side larger by one UiText and the build stops. A member of another type would upset
// this count.
static_assert(sizeof(TextTable) == kTextCount * sizeof(UiText), "one member per key");

// A key left out of a table's initialiser would silently be the empty text.
constexpr bool every_key_has_a_text(const TextTable& table) {
  for (UiText TextTable::*member : kMembers) {
    // A text left blank on purpose fails as well, so a label that should show nothing cannot be
    // written as an empty string.
    if ((table.*member).size() == 0) return false;
  }
  return true;
}
// Both languages are checked, so a text added to one table only is caught at build time and not
// seen as a blank label.
static_assert(every_key_has_a_text(kEnglish) && every_key_has_a_text(kChinese), "a text for every key");

}  // namespace

// Any value other than Chinese gets English. The reference stays valid for the whole run; pass it
// on as it is, because extra_texts compares its address.
const TextTable& text_table(Language language) {
  return language == Language::Chinese ? kChinese : kEnglish;
}

namespace {

// Some entries are more than plain labels. `exporting` ends in a space because the file name is
// put right after it. `path_row` is a fmt pattern filled with the keyframe's index and its time,
// so its placeholders must keep that number, order and kind.
constexpr ExtraTexts kEnglishExtra{
    .loading = "Loading ",
    .cancel = "Cancel",
    .edit_heading = "Edit",
    .tool_rect = "Rectangle",
    .tool_brush = "Brush",
    .tool_click = "Click",
    .brush_radius = "Brush radius",
    .tool_help = "Shift: add  Ctrl: remove  Esc: leave tool",
    .select_all = "Select all",
    .select_none = "Select none",
    .invert = "Invert",
    .delete_selected = "Delete selected",
    .undo = "Undo",
    .redo = "Redo",
    .save_as = "Save as\u2026",
    .edit_counts = "{} selected \u00b7 {} of {} kept",
    .saving = "Saving ",
    .shot_heading = "Screenshot",
    .shot_save = "Save screenshot (F12)",
    .shot_folder = "Folder\u2026",
    .shot_viewport = "Viewport size",
    .path_heading = "Camera path",
    .path_add = "Add keyframe",
    .path_remove = "Remove",
    .path_up = "Move up",
    .path_down = "Move down",
    .path_clear = "Clear",
    .path_none = "No keyframes: add the current view",
    .path_row = "Keyframe {}  \u00b7  {:.2f} s",
    .path_orbit = "Orbit",
    .path_seconds = "Seconds",
    .path_loop = "Loop",
    .path_play = "Play",
    .path_stop = "Stop",
    .path_save = "Save path\u2026",
    .path_load = "Load path\u2026",
    .video_heading = "Video",
    .video_size = "Size",
    .video_fps = "FPS",
    .video_png = "PNG sequence",
    .video_export = "Export video\u2026",
    .exporting = "Exporting ",
};
// Placeholders are filled by position, so a translation has to take the values in the same order
// as the English text: `edit_counts` has selected, kept and total in both, though the words around
// them differ.
constexpr ExtraTexts kChineseExtra{
    .loading = "\u6b63\u5728\u52a0\u8f7d ",
    .cancel = "\u53d6\u6d88",
    .edit_heading = "编辑",
    .tool_rect = "框选",
    .tool_brush = "画笔",
    .tool_click = "点选",
    .brush_radius = "画笔半径",
    .tool_help = "Shift: 添加  Ctrl: 移除  Esc: 退出工具",
    .select_all = "全选",
    .select_none = "取消选择",
    .invert = "反选",
    .delete_selected = "删除所选",
    .undo = "撤销",
    .redo = "重做",
    .save_as = "另存为\u2026",
    .edit_counts = "已选 {} \u00b7 保留 {} / {}",
    .saving = "正在保存 ",
    .shot_heading = "截图",
    .shot_save = "保存截图 (F12)",
    .shot_folder = "文件夹\u2026",
    .shot_viewport = "视口大小",
    .path_heading = "相机路径",
    .path_add = "添加关键帧",
    .path_remove = "删除",
    .path_up = "上移",
    .path_down = "下移",
    .path_clear = "清空",
    .path_none = "没有关键帧: 添加当前视角",
    .path_row = "关键帧 {}  \u00b7  {:.2f} 秒",
    .path_orbit = "环绕",
    .path_seconds = "秒",
    .path_loop = "循环",
    .path_play = "播放",
    .path_stop = "停止",
    .path_save = "保存路径\u2026",
    .path_load = "加载路径\u2026",
    .video_heading = "视频",
    .video_size = "尺寸",
    .video_fps = "帧率",
    .video_png = "PNG 序列",
    .video_export = "导出视频\u2026",
    .exporting = "正在导出 ",
};

// Written out by hand, so a new extra text needs its pointer here too. The order sets the order of
// extra_text_entries within each language; these texts have no key names.
constexpr UiText ExtraTexts::*kExtraMembers[] = {
    &ExtraTexts::loading,     &ExtraTexts::cancel,          &ExtraTexts::edit_heading, &ExtraTexts::tool_rect,
    &ExtraTexts::tool_brush,  &ExtraTexts::tool_click,      &ExtraTexts::brush_radius, &ExtraTexts::tool_help,
    &ExtraTexts::select_all,  &ExtraTexts::select_none,     &ExtraTexts::invert,       &ExtraTexts::delete_selected,
    &ExtraTexts::undo,        &ExtraTexts::redo,            &ExtraTexts::save_as,      &ExtraTexts::edit_counts,
    &ExtraTexts::saving,      &ExtraTexts::shot_heading,    &ExtraTexts::shot_save,    &ExtraTexts::shot_folder,
    &ExtraTexts::shot_viewport, &ExtraTexts::path_heading,  &ExtraTexts::path_add,     &ExtraTexts::path_remove,
    &ExtraTexts::path_up,       &ExtraTexts::path_down,     &ExtraTexts::path_clear,   &ExtraTexts::path_none,
    &ExtraTexts::path_row,      &ExtraTexts::path_orbit,    &ExtraTexts::path_seconds, &ExtraTexts::path_loop,
    &ExtraTexts::path_play,     &ExtraTexts::path_stop,     &ExtraTexts::path_save,    &ExtraTexts::path_load,
    &ExtraTexts::video_heading, &ExtraTexts::video_size,    &ExtraTexts::video_fps,    &ExtraTexts::video_png,
    &ExtraTexts::video_export,  &ExtraTexts::exporting,
};
// The array takes its length from its entries, so this comparison is what notices a member missing
// from the list: the struct would be one UiText larger than the entries account for.
static_assert(sizeof(ExtraTexts) == std::size(kExtraMembers) * sizeof(UiText), "one member per extra text");

// The same walk as for the main table, over the extra members: the first empty text ends it with
// false.
constexpr bool every_extra_has_a_text(const ExtraTexts& texts) {
  for (UiText ExtraTexts::*member : kExtraMembers) {
    if ((texts.*member).size() == 0) return false;
  }
  return true;
}
// Evaluated at compile time for both languages; leaving `cancel` out of the Chinese table, for
// example, breaks the build.
static_assert(every_extra_has_a_text(kEnglishExtra) && every_extra_has_a_text(kChineseExtra),
              "an extra text for every key in both languages");

}  // namespace

// Compares addresses, not contents: only `kChinese` itself leads to the Chinese extras, and a copy
// of it would get the English ones. This spares callers from passing the language along with the
// table.
const ExtraTexts& extra_texts(const TextTable& table) { return &table == &kChinese ? kChineseExtra : kEnglishExtra; }

// Lists all English texts first and then all Chinese ones, with nothing to mark the language. With
// n members, entries i and i + n are the same text in the two languages.
std::vector<UiText> extra_text_entries() {
  std::vector<UiText> out;
  for (const ExtraTexts* texts : {&kEnglishExtra, &kChineseExtra}) {
    for (UiText ExtraTexts::*member : kExtraMembers) out.push_back(texts->*member);
  }
  return out;
}

// The names stand in the same order as the result of text_entries, so the two can be paired by
// index.
const std::array<std::string_view, kTextCount>& text_keys() { return kKeys; }

// Copies the entries of whichever table is given into key order; it works through member pointers,
// so it does not depend on the language.
std::array<UiText, kTextCount> text_entries(const TextTable& table) {
  std::array<UiText, kTextCount> out;
  // For i = 2 the pointer selects `open_ply`, which gives "Open .ply file..." from the English
  // table.
  for (std::size_t i = 0; i < kTextCount; ++i) out[i] = table.*kMembers[i];
  return out;
}

}  // namespace qorm

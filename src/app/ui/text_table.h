// The interface texts in English and Chinese: two constant tables of 44
// entries with the same keys in the same order, and the table selection.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qorm {

enum class Language { English, Chinese };

// One UTF-8 text of a table. It always points at a NUL-terminated literal,
// so c_str() can be handed to ImGui directly.
class UiText {
 public:
  constexpr UiText() : UiText("") {}
  constexpr UiText(const char* text) : text_(text), size_(std::char_traits<char>::length(text)) {}
  constexpr const char* c_str() const { return text_; }
  constexpr std::size_t size() const { return size_; }  // bytes
  constexpr std::string_view view() const { return {text_, size_}; }
  constexpr operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }

 private:
  const char* text_;
  std::size_t size_;
};

inline constexpr std::size_t kTextCount = 44;

// Members in table order (entry 0 first); the member names are the keys.
struct TextTable {
  UiText app_title;
  UiText preview_heading;
  UiText open_ply;
  UiText gaussians_word;
  UiText image_heading;
  UiText sharp_ready;
  UiText sharp_not_installed;
  UiText sharp_about;  // three lines joined by '\n'
  UiText setup_button;
  UiText setup_requires;
  UiText installing_notice;
  UiText setup_failed;
  UiText retry_setup;
  UiText input_label;
  UiText output_label;
  UiText browse;
  UiText run_predict;
  UiText processing;
  UiText navigation_heading;
  UiText mode_label;
  UiText help_mmb_orbit;
  UiText help_shift_mmb_pan;
  UiText help_scroll_zoom;
  UiText help_box_zoom;
  UiText help_lmb_orbit;
  UiText pan_speed_label;
  UiText captured_hint;
  UiText click_to_capture;
  UiText help_wasd;
  UiText help_up_down;
  UiText help_look;
  UiText help_fast;
  UiText help_release;
  UiText move_speed_label;
  UiText look_sensitivity_label;
  UiText reset_view_label;
  UiText presets_heading;
  UiText save_preset;
  UiText load_preset;
  UiText open_or_drop;
  UiText ready;
  UiText select_input_first;
  UiText running_predict;
  UiText done_output;
};

// The constant table of a language. The reference stays valid for the
// whole run.
const TextTable& text_table(Language language);

// Texts of the panel added after the 44 of TextTable, in both languages.
// Status texts of loads, saves and errors are not among them: they stay
// English.
struct ExtraTexts {
  UiText loading;  // before the loading file's name: "Loading " (with its blank)
  UiText cancel;   // the Cancel buttons of a load, a save, the setup and a prediction
  // The Edit section.
  UiText edit_heading;
  UiText tool_rect;        // the selection tools' buttons
  UiText tool_brush;
  UiText tool_click;
  UiText brush_radius;     // the brush's slider
  UiText tool_help;        // the modifiers and Esc, under the tools
  UiText select_all;
  UiText select_none;
  UiText invert;
  UiText delete_selected;
  UiText undo;
  UiText redo;
  UiText save_as;
  UiText edit_counts;      // a format for fmt: selected, kept, total, in that order
  UiText saving;           // before the saved file's name: "Saving " (with its blank)
  // The Screenshot section.
  UiText shot_heading;
  UiText shot_save;        // the button; names its key, F12
  UiText shot_folder;      // picks the folder pictures go to
  UiText shot_viewport;    // the size choice "the viewport's size"
  // The Camera path section.
  UiText path_heading;
  UiText path_add;         // adds the current view as a keyframe
  UiText path_remove;      // the picked keyframe
  UiText path_up;          // moves the picked keyframe earlier
  UiText path_down;
  UiText path_clear;       // removes every keyframe
  UiText path_none;        // in place of the rows while there is no keyframe
  UiText path_row;         // a format for fmt: keyframe number, then its time in seconds
  UiText path_orbit;       // replaces the keyframes with one turn about the pivot
  UiText path_seconds;     // the label of a duration field, seconds
  UiText path_loop;
  UiText path_play;
  UiText path_stop;
  UiText path_save;        // opens the save dialog
  UiText path_load;        // opens the open dialog
  UiText video_heading;
  UiText video_size;       // width x height
  UiText video_fps;        // frames per second
  UiText video_png;        // the PNG sequence format
  UiText video_export;     // opens the export dialog
  UiText exporting;        // before the exported file's name: "Exporting " (with its blank)
};

// The extra texts of the language whose table is `table` (English for any
// table but the Chinese one).
const ExtraTexts& extra_texts(const TextTable& table);
// Both languages' extra texts, for glyph collection.
std::vector<UiText> extra_text_entries();

// The keys in table order.
const std::array<std::string_view, kTextCount>& text_keys();

// The texts of a table in table order (for glyph collection and checks).
std::array<UiText, kTextCount> text_entries(const TextTable& table);

}  // namespace qorm

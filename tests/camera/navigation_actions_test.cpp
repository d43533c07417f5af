// The navigation section's actions without the GUI: name trimming, save,
// apply and delete of presets; and the box overlay's geometry.
#include <gtest/gtest.h>

#include "app/navigation/box_zoom_overlay.h"
#include "app/main_app.h"
#include "app/navigation/navigation_actions.h"

namespace qorm {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  } const cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n\r\v\f", ""},
      {"  my view  ", "my view"},
      {"\u3000\u00A0名字\u2003", "名字"},
      {"a  b", "a  b"},
      {"\u200B x \u200B", "\u200B x \u200B"},  // zero-width space is not white space
      {"\xff  ", "\xff"},                      // malformed bytes stop the trimming
      {"  \xe3\x80", "\xe3\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << '"' << c.in << '"';
}

TEST(PresetActions, SaveStoresTheCurrentSettingsUnderTheTrimmedName) {
  MainApp app;
  app.nav_mode = NavMode::Fps;
  app.fps_speed = 0.2f;
  app.fps_sensitivity = 7;
  app.pan_speed = 0.5f;
  app.camera.fov_y = 1.5f;
  app.preset_name = "  walk  ";
  ASSERT_TRUE(store_current_settings(app));
  EXPECT_EQ(app.presets.presets.size(), 1u);
  EXPECT_EQ(app.presets.presets.at("walk"), (ControlPreset{NavMode::Fps, 0.2f, 7, 0.5f, 1.5f}));
  EXPECT_EQ(app.preset_name, "  walk  ");

  // Same name again replaces it.
  app.pan_speed = 4;
  app.preset_name = "walk";
  ASSERT_TRUE(store_current_settings(app));
  EXPECT_EQ(app.presets.presets.size(), 1u);
  EXPECT_EQ(app.presets.presets.at("walk").pan_speed, 4.0f);

  app.preset_name = " \t ";
  EXPECT_FALSE(store_current_settings(app));
  EXPECT_EQ(app.presets.presets.size(), 1u);
}

// A name typed or pasted past kMaxPresetName bytes is stored cut there,
// between characters.
TEST(PresetActions, SaveCutsALongNameBetweenCharacters) {
  struct Case {
    std::string typed, stored;
  } const cases[] = {
      {std::string(20000, 'n'), std::string(256, 'n')},
      {"  " + std::string(256, 'a') + "  ", std::string(256, 'a')},
      {std::string(255, 'b') + "\u540d", std::string(255, 'b')},  // the 3-byte character would pass 256
      {std::string(250, ' ') + "xyz" + std::string(300, 'c'), "xyz" + std::string(253, 'c')},
      {std::string(255, 'd') + " " + std::string(10, 'e'), std::string(255, 'd')},  // cut after a blank: trimmed
  };
  for (const auto& c : cases) {
    MainApp app;
    app.preset_name = c.typed;
    ASSERT_TRUE(store_current_settings(app));
    ASSERT_EQ(app.presets.presets.size(), 1u);
    EXPECT_EQ(app.presets.presets.begin()->first, c.stored) << c.typed.size();
  }
}

TEST(PresetActions, ApplyChangesSettingsAndFovButNotThePose) {
  MainApp app;
  app.camera.view[12] = 4;
  const auto view = app.camera.view;
  app.presets.presets["fly"] = {NavMode::Fps, 0.3f, 2, 1, 0.8f};
  EXPECT_FALSE(carry_out(app, {PresetRowAction::Kind::Apply, "fly"}));
  EXPECT_EQ(current_settings(app), (ControlPreset{NavMode::Fps, 0.3f, 2, 1, 0.8f}));
  EXPECT_EQ(app.camera.view, view);
  EXPECT_EQ(app.presets.presets.size(), 1u);
}

TEST(PresetActions, DeleteRemovesOnlyThatName) {
  MainApp app;
  app.presets.presets["a"] = {};
  app.presets.presets["b"] = {};
  EXPECT_TRUE(carry_out(app, {PresetRowAction::Kind::Delete, "a"}));
  EXPECT_EQ(app.presets.presets.count("a"), 0u);
  EXPECT_EQ(app.presets.presets.count("b"), 1u);
  EXPECT_FALSE(carry_out(app, {PresetRowAction::Kind::Delete, "a"}));  // already gone: nothing to write
}

TEST(BoxOverlay, SpansTheCornersWithTheOutlineOutside) {
  BoxOverlayShape s = box_overlay_shape({300, 40}, {100, 90});
  EXPECT_EQ(s.min, (std::array<float, 2>{100, 40}));
  EXPECT_EQ(s.max, (std::array<float, 2>{300, 90}));
  // The 1.5-point stroke's inner edge touches the rectangle.
  EXPECT_FLOAT_EQ(s.stroke_min[0] + s.stroke_width / 2, 100);
  EXPECT_FLOAT_EQ(s.stroke_min[1] + s.stroke_width / 2, 40);
  EXPECT_FLOAT_EQ(s.stroke_max[0] - s.stroke_width / 2, 300);
  EXPECT_FLOAT_EQ(s.stroke_max[1] - s.stroke_width / 2, 90);
  EXPECT_EQ(s.stroke_width, 1.5f);
  EXPECT_EQ(s.fill, (std::array<std::uint8_t, 4>{100, 180, 255, 30}));
  EXPECT_EQ(s.outline, (std::array<std::uint8_t, 4>{100, 180, 255, 255}));
}

}  // namespace
}  // namespace qorm

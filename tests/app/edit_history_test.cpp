// Selection and deletion steps: what each command does to the two bit sets,
// undo and redo across them, and the step limit.
#include <gtest/gtest.h>

#include "app/edit/edit_history.h"

namespace qorm {
namespace {

// Bits from a string of '0'/'1', splat 0 first.
SplatBits bits(std::string_view pattern) {
  SplatBits out((pattern.size() + 31) / 32, 0);
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] == '1') out[i / 32] |= 1u << (i % 32);
  return out;
}

std::string pattern(const SplatBits& b, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (b[i / 32] >> (i % 32)) & 1u ? '1' : '0';
  return out;
}

TEST(EditHistory, CommandsOnAFiveSplatScene) {
  EditHistory h;
  h.reset(5);
  EXPECT_FALSE(h.select_none()) << "nothing to change, no step";
  EXPECT_FALSE(h.can_undo());

  ASSERT_TRUE(h.set_selection(bits("01100")));
  ASSERT_TRUE(h.delete_selected());
  EXPECT_EQ(pattern(h.current().deleted, 5), "01100");
  EXPECT_EQ(pattern(h.current().selected, 5), "00000");
  EXPECT_EQ(h.kept_count(), 3u);

  // Deleted splats are never selected again: not by all, invert or a set.
  ASSERT_TRUE(h.select_all());
  EXPECT_EQ(pattern(h.current().selected, 5), "10011");
  ASSERT_TRUE(h.invert());
  EXPECT_EQ(pattern(h.current().selected, 5), "00000");
  ASSERT_TRUE(h.set_selection(bits("11111")));
  EXPECT_EQ(pattern(h.current().selected, 5), "10011");
  EXPECT_EQ(h.selected_count(), 3u);
  EXPECT_FALSE(h.select_all()) << "already all kept splats";
}

TEST(EditHistory, UndoAndRedoWalkTheSteps) {
  EditHistory h;
  h.reset(40);  // two words; the bits past splat 39 must stay clear
  const EditSnapshot empty = h.current();
  ASSERT_TRUE(h.select_all());
  EXPECT_EQ(h.selected_count(), 40u);
  const EditSnapshot all = h.current();
  ASSERT_TRUE(h.delete_selected());
  EXPECT_EQ(h.kept_count(), 0u);
  const EditSnapshot gone = h.current();

  ASSERT_TRUE(h.undo());
  EXPECT_EQ(h.current(), all);
  ASSERT_TRUE(h.undo());
  EXPECT_EQ(h.current(), empty);
  EXPECT_FALSE(h.undo());
  ASSERT_TRUE(h.redo());
  ASSERT_TRUE(h.redo());
  EXPECT_EQ(h.current(), gone);
  EXPECT_FALSE(h.redo());

  // A new step after an undo drops the steps that were undone.
  ASSERT_TRUE(h.undo());
  ASSERT_TRUE(h.invert());
  EXPECT_FALSE(h.can_redo());
  EXPECT_EQ(h.selected_count(), 0u);
}

TEST(EditHistory, KeepsTheNewestStepsAndAResetClearsThem) {
  EditHistory h;
  h.reset(3);
  const std::size_t steps = EditHistory::kMaxSteps + 10;
  ASSERT_GE(EditHistory::kMaxSteps, 64u);
  for (std::size_t i = 0; i < steps; ++i) ASSERT_TRUE(h.set_selection(bits(i % 2 ? "100" : "010")));
  std::size_t undone = 0;
  while (h.undo()) ++undone;
  EXPECT_EQ(undone, EditHistory::kMaxSteps);
  // The last kMaxSteps steps can be undone: back to the state after step 9.
  EXPECT_EQ(pattern(h.current().selected, 3), "100") << "the oldest kept state";

  h.reset(70);
  EXPECT_FALSE(h.can_undo());
  EXPECT_FALSE(h.can_redo());
  EXPECT_EQ(h.word_count(), 3u);
  EXPECT_FALSE(h.set_selection(bits("1"))) << "a bit set of another size is refused";
}

}  // namespace
}  // namespace qorm

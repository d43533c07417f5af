// Selection and deletion bit sets with their undo and redo steps.
#include "app/edit/edit_history.h"

#include <bit>
#include <utility>

namespace qorm {

// Keeps the edit state as one pair of bit sets, with whole snapshots stacked on either side of it
// for undo and redo. Selection edits go through set_selection, which strips deleted splats and
// padding bits, then through commit, which records the step; delete_selected builds its own
// snapshot for commit. Undo and redo move snapshots between the two stacks. A reset has to size
// the sets before any edit can take effect.
std::uint64_t count_bits(std::span<const std::uint32_t> bits) {
  std::uint64_t n = 0;
  for (std::uint32_t w : bits) n += static_cast<std::uint64_t>(std::popcount(w));
  return n;
}

void EditHistory::reset(std::uint32_t splat_count) {
  splat_count_ = splat_count;
  // Rounds up: 33 splats need 2 words, 64 also 2.
  const std::size_t words = (static_cast<std::size_t>(splat_count) + 31) / 32;
  current_ = EditSnapshot{SplatBits(words, 0), SplatBits(words, 0)};
  undo_.clear();
  redo_.clear();
}

void EditHistory::clear_padding(SplatBits& bits) const {
  if (bits.empty() || splat_count_ % 32 == 0) return;
  // With 70 splats the last word keeps its low 6 bits (mask 0x3F). Stray bits, as select_all and
  // invert produce, would inflate selected_count.
  bits.back() &= (1u << (splat_count_ % 32)) - 1u;
}

bool EditHistory::commit(EditSnapshot next) {
  if (next == current_) return false;
  // The old state moves onto the undo stack as the new one takes its place.
  undo_.push_back(std::exchange(current_, std::move(next)));
  if (undo_.size() > kMaxSteps) undo_.pop_front();
  redo_.clear();
  return true;
}

bool EditHistory::set_selection(SplatBits selected) {
  if (selected.size() != word_count()) return false;
  for (std::size_t i = 0; i < selected.size(); ++i) selected[i] &= ~current_.deleted[i];
  clear_padding(selected);
  return commit(EditSnapshot{std::move(selected), current_.deleted});
}

bool EditHistory::select_all() {
  SplatBits all(word_count(), ~0u);
  return set_selection(std::move(all));
}

bool EditHistory::select_none() { return set_selection(SplatBits(word_count(), 0)); }

bool EditHistory::invert() {
  SplatBits flipped = current_.selected;
  for (std::uint32_t& w : flipped) w = ~w;
  return set_selection(std::move(flipped));
}

bool EditHistory::delete_selected() {
  if (count_bits(current_.selected) == 0) return false;
  EditSnapshot next{SplatBits(word_count(), 0), current_.deleted};
  for (std::size_t i = 0; i < next.deleted.size(); ++i) next.deleted[i] |= current_.selected[i];
  return commit(std::move(next));
}

bool EditHistory::undo() {
  if (undo_.empty()) return false;
  redo_.push_back(std::exchange(current_, std::move(undo_.back())));
  undo_.pop_back();
  return true;
}

bool EditHistory::redo() {
  if (redo_.empty()) return false;
  undo_.push_back(std::exchange(current_, std::move(redo_.back())));
  redo_.pop_back();
  return true;
}

}  // namespace qorm

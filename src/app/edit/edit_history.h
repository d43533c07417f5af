// What the user has selected and deleted in the shown scene, and the undo
// and redo of those changes. Plain bit sets (bit i of word i / 32: splat i),
// one pair per step, so the memory grows with the scene's size, never with
// copies of its splats: 2 x 4 x ceil(n / 32) bytes a step.
//
// The GPU holds the same two sets (the selection and the hidden edits); the
// caller writes them there after every change (GpuRenderer's edit calls).
#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace qorm {

using SplatBits = std::vector<std::uint32_t>;

// One state of the edit: the selected splats and the deleted ones. A
// deleted splat is never selected.
struct EditSnapshot {
  SplatBits selected;
  SplatBits deleted;
  bool operator==(const EditSnapshot&) const = default;
};

// Number of set bits.
std::uint64_t count_bits(std::span<const std::uint32_t> bits);

class EditHistory {
 public:
  // Steps kept for undo; older ones are dropped.
  static constexpr std::size_t kMaxSteps = 128;

  // A new scene of `splat_count` splats: nothing selected or deleted, no
  // steps to undo or redo.
  void reset(std::uint32_t splat_count);

  const EditSnapshot& current() const { return current_; }
  std::uint32_t splat_count() const { return splat_count_; }
  std::size_t word_count() const { return current_.selected.size(); }
  std::uint64_t selected_count() const { return count_bits(current_.selected); }
  std::uint64_t kept_count() const { return splat_count_ - count_bits(current_.deleted); }

  // Makes `selected` (with deleted splats and the bits past the last splat
  // cleared) the selection as one undoable step. Nothing happens, and false
  // is returned, when it equals the current selection or has another size.
  bool set_selection(SplatBits selected);
  // The edits of the panel's buttons, each one step; false (and no step)
  // when they would change nothing.
  bool select_all();     // every kept splat
  bool select_none();
  bool invert();         // kept splats: selected ones off, the others on
  bool delete_selected();  // the selection becomes deleted, and empty

  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  bool undo();  // back one step; false when there is none
  bool redo();  // forward again; false when there is none; any new step clears the redo steps

 private:
  bool commit(EditSnapshot next);
  void clear_padding(SplatBits& bits) const;

  std::uint32_t splat_count_ = 0;
  EditSnapshot current_;
  std::deque<EditSnapshot> undo_;  // oldest first
  std::deque<EditSnapshot> redo_;  // next redo last
};

}  // namespace qorm

// The splat module's error value: what went wrong while reading a scene or
// creating the Viewer, each kind with its own display text.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

namespace brisa {

class ViewerError {
 public:
  enum class Kind {
    Io,                           // a read or header failure; carries its text
    VertexNotFound,               // the file has no "vertex" element
    VertexPropertyNotFound,       // an ASCII value did not parse; carries the property name
    ModelSizeExceedsDeviceLimit,  // packed scene larger than the device can hold, even split
    BufferAsyncError,             // a buffer map failed (never produced by this program)
    RecvError,                    // a result channel closed (never produced by this program)
    ModelCountKeysMismatch,       // two counts disagree (never produced by this program)
  };

  // An I/O failure whose display text is `text` itself.
  static ViewerError io(std::string text);
  static ViewerError vertex_not_found();
  static ViewerError vertex_property_not_found(std::string name);
  // `size`: bytes of the packed splat buffer; `limit`: bytes of the largest
  // packed scene the device holds (see max_scene_splats).
  static ViewerError model_size_exceeds_device_limit(std::uint64_t size, std::uint64_t limit);
  static ViewerError buffer_async_error();
  static ViewerError recv_error();
  static ViewerError model_count_keys_mismatch(std::uint64_t model_count, std::uint64_t keys_length);

  Kind kind() const { return kind_; }
  // The display text, e.g. "vertex property nx not found in PLY".
  std::string message() const;
  // The carried text: the I/O text or the property name; empty otherwise.
  const std::string& text() const { return text_; }
  // The two carried numbers (size and limit, or the two counts); 0 otherwise.
  std::uint64_t first() const { return a_; }
  std::uint64_t second() const { return b_; }

  bool operator==(const ViewerError&) const = default;

 private:
  ViewerError(Kind kind, std::string text, std::uint64_t a, std::uint64_t b)
      : kind_(kind), text_(std::move(text)), a_(a), b_(b) {}

  Kind kind_;
  std::string text_;
  std::uint64_t a_ = 0;
  std::uint64_t b_ = 0;
};

}  // namespace brisa

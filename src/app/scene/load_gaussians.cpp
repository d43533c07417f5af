// load_gaussians: file opening and error texts around the splat readers.
#include "app/scene/load_gaussians.h"

#include <array>

#include "brisa/scene/byte_source.h"
#include "brisa/scene/splat_scene_reader.h"
#include "platform/path_text.h"
#include "platform/system_memory.h"
#include "platform/utf8_text.h"
#include "brisa/scene/ply_metadata.h"

#include <cstdlib>
#include <optional>

namespace qorm {

// An unset variable and text that does not start with a number both give 0, since strtoul returns
// 0 when it converts nothing.
std::uint32_t test_read_delay_ms() {
  const char* text = std::getenv("QORM_TEST_READ_DELAY_MS");
  return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

namespace {

std::string error_text(const brisa::SplatSceneError& failure) {
  return escape_control_bytes(std::string(brisa::splat_format_name(failure.format)) +
                              " parse error: " + failure.error.message());
}

}  // namespace

// Half of the physical memory divided by the size of one splat, rounded down: 16 GiB at 64 bytes
// per splat gives 8 GiB / 64 = 134217728. A zero on either side means no limit, which also keeps
// the division from being by zero.
std::uint64_t memory_splat_capacity(std::uint64_t bytes_per_splat) {
  const std::uint64_t memory = physical_memory_bytes();
  if (memory == 0 || bytes_per_splat == 0) return brisa::kNoSplatLimit;
  return memory / 2 / bytes_per_splat;
}

Expected<brisa::Gaussians, std::string> load_gaussians(const std::filesystem::path& path,
                                                       brisa::ReadProgress* progress, std::uint64_t max_splats) {
  auto file = brisa::FileSource::open(path);
  if (!file) return unexpected(escape_control_bytes("Cannot open file: " + file.error()));
  // Declared after the file it wraps, so it is destroyed before it. Without a progress object it
  // stays empty and the reader gets the plain file.
  std::optional<brisa::ObservedSource> observed;
  if (progress) observed.emplace(*file, *progress);
  // The cast gives both branches of the conditional the common base type; the two source classes
  // would not otherwise agree on one.
  auto gaussians = brisa::read_splat_scene(observed ? static_cast<brisa::ByteSource&>(*observed) : *file,
                                           path_to_utf8(path.extension()), max_splats);
  if (!gaussians) return unexpected(error_text(gaussians.error()));
  return std::move(gaussians).value();
}

// Takes the same route as load_gaussians, but the splats go into memory obtained through the
// storage callback, and only their count is returned.
Expected<std::uint64_t, std::string> load_packed_gaussians(const std::filesystem::path& path,
                                                           const brisa::PackedStorage& storage,
                                                           brisa::ReadProgress* progress, std::uint64_t max_splats) {
  auto file = brisa::FileSource::open(path);
  if (!file) return unexpected(escape_control_bytes("Cannot open file: " + file.error()));
  std::optional<brisa::ObservedSource> observed;
  if (progress) observed.emplace(*file, *progress);
  auto count = brisa::read_splat_scene_packed(observed ? static_cast<brisa::ByteSource&>(*observed) : *file,
                                              path_to_utf8(path.extension()), storage, max_splats);
  if (!count) return unexpected(error_text(count.error()));
  return *count;
}

Expected<brisa::PackedArray, std::string> load_packed_gaussians(const std::filesystem::path& path,
                                                                brisa::ReadProgress* progress, std::uint64_t max_splats) {
  // Must outlive the call below, because the callback captures it by reference and hands out a
  // span into its memory.
  brisa::PackedArray packed;
  auto count = load_packed_gaussians(
      path,
      [&packed](std::uint64_t n) {
        // The array is sized here, once the reader knows the count n, so the caller need not know
        // it beforehand.
        packed = brisa::PackedArray(static_cast<std::size_t>(n));
        return packed.span();
      },
      progress, max_splats);
  // An array already allocated by the callback is dropped with this return, so no partly filled
  // result gets out.
  if (!count) return unexpected(std::move(count).error());
  return packed;
}

bool is_ply_file(const std::filesystem::path& path) {
  auto file = brisa::FileSource::open(path);
  if (!file) return false;
  std::array<std::byte, 8> head{};
  std::size_t got = 0;
  // One read may deliver fewer bytes than asked for, so reading goes on until the head is full,
  // the file ends or a read fails. Only the bytes obtained are passed on: a 5-byte file is judged
  // by 5 bytes and its extension.
  while (got < head.size()) {
    auto n = file->read(std::span(head).subspan(got));
    if (!n || *n == 0) break;
    got += *n;
  }
  return brisa::guess_splat_format(std::span(head.data(), got), path_to_utf8(path.extension())) == brisa::SplatFormat::Ply;
}

Expected<brisa::PlyMetadata, std::string> read_scene_metadata(const std::filesystem::path& path,
                                                       const brisa::ReadProgress* progress) {
  // A file that cannot be opened also ends here with this text, as is_ply_file returns false for
  // it.
  if (!is_ply_file(path)) return unexpected(std::string("not a PLY file: its camera is the default"));
  return brisa::read_ply_metadata(path, progress);
}

}  // namespace qorm

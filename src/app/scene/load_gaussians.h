// The application's splat file load: one call from a path to the scene's
// Gaussians or the one line the status bar shows.
#pragma once
#include <filesystem>
#include <string>

#include "brisa/scene/gaussian.h"
#include "brisa/scene/packing.h"
#include "brisa/scene/read_progress.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"
#include "brisa/scene/ply_metadata.h"

namespace qorm {

// Reads the splats of the scene file at `path` (PLY, compressed PLY, SPZ, SOG
// or .splat; the reader is chosen by content, else by extension). Errors:
// "Cannot open file: <system text> (os error N)" or "<format> parse error:
// <reader's text>", the format one of "PLY", "Compressed PLY", "SPZ", "SOG",
// "SPLAT". The file is closed before returning.
//
// The one place the application reads a scene file. With `progress`, the
// bytes read are counted there (its total set to the file's size), and a
// cancel stops the read: the error is then "<format> parse error: Cancelled"
// and progress->cancelled() tells it apart.
//
// `max_splats`: the most splats the caller can hold (memory_splat_capacity,
// or the device's capacity); a file declaring more fails with "<format>
// parse error: the file declares N splats, more than the M that can be
// loaded here" before its splats are allocated. Control bytes in error
// texts are escaped (escape_control_bytes).
Expected<brisa::Gaussians, std::string> load_gaussians(const std::filesystem::path& path,
                                                       brisa::ReadProgress* progress = nullptr,
                                                       std::uint64_t max_splats = brisa::kNoSplatLimit);

// The most splats of `bytes_per_splat` bytes each that half the machine's
// physical memory holds; brisa::kNoSplatLimit when the system does not say.
std::uint64_t memory_splat_capacity(std::uint64_t bytes_per_splat);

// The same read with each splat packed into `storage` as it is read (see
// brisa::read_splat_scene_packed): no loaded splats in between for PLY files
// of the plain layout. The same error texts; returns the splat count.
Expected<std::uint64_t, std::string> load_packed_gaussians(const std::filesystem::path& path,
                                                           const brisa::PackedStorage& storage,
                                                           brisa::ReadProgress* progress = nullptr,
                                                           std::uint64_t max_splats = brisa::kNoSplatLimit);
// The same into an array of its own.
Expected<brisa::PackedArray, std::string> load_packed_gaussians(const std::filesystem::path& path,
                                                                brisa::ReadProgress* progress = nullptr,
                                                                std::uint64_t max_splats = brisa::kNoSplatLimit);

// Milliseconds from the environment variable QORM_TEST_READ_DELAY_MS (0
// without it): the delay tests of slow loads put on every observed read.
std::uint32_t test_read_delay_ms();

// True when load_gaussians would read `path` as a PLY file (plain or
// compressed): its content starts with "ply", or it has no known signature
// and no other format's extension. False also when it cannot be opened.
bool is_ply_file(const std::filesystem::path& path);

// The camera metadata of a PLY file (read_ply_metadata, stopped by a cancel
// of `progress`); any other format carries none and gets an error, so that
// the caller uses the defaults.
Expected<brisa::PlyMetadata, std::string> read_scene_metadata(const std::filesystem::path& path,
                                                       const brisa::ReadProgress* progress = nullptr);

}  // namespace qorm

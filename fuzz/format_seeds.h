// Seeds for the fuzz targets of the packed splat formats.
#pragma once
#include <filesystem>

namespace fuzz {

// Writes dir/spz, dir/sog, dir/compressed_ply and dir/splat, each a few
// tiny valid files of that format.
void write_format_seeds(const std::filesystem::path& dir);

}  // namespace fuzz

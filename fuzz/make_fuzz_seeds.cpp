// Writes the seed corpus of both PLY fuzz targets into OUT_DIR: tiny splat
// files in every encoding (with and without camera elements) and a few
// hand-made headers that reach the less common rules; with FORMATS_DIR also
// the seeds of the packed formats' targets (FORMATS_DIR/spz, /sog, ...).
//   make_fuzz_seeds OUT_DIR [FORMATS_DIR]
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "format_seeds.h"
#include "lib/demo_scene.h"
#include "lib/ply_writer.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  if (argc == 3) fuzz::write_format_seeds(argv[2]);
  namespace fs = std::filesystem;
  using qorm::tools::PlyWriteFormat;
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  auto save = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  };
  const std::pair<const char*, PlyWriteFormat> formats[] = {
      {"le", PlyWriteFormat::BinaryLittleEndian}, {"be", PlyWriteFormat::BinaryBigEndian},
      {"ascii", PlyWriteFormat::Ascii}, {"shuffled", PlyWriteFormat::Shuffled}};
  for (auto [name, format] : formats) {
    for (bool camera : {false, true}) {
      std::ostringstream out;
      qorm::tools::write_splat_ply(
          out, 2, [](std::uint64_t i) { return qorm::tools::demo_splat(i, 2, 3); }, format,
          camera ? std::optional(qorm::tools::demo_camera()) : std::nullopt);
      save(std::string(name) + (camera ? "_camera.ply" : ".ply"), out.str());
    }
  }
  save("ascii_small.ply",
       "ply\r\nformat ascii 1.0\r\ncomment c\r\nobj_info o\r\nelement vertex 2\r\nproperty float x\r\n"
       "property float red\r\nproperty list uchar int idx\r\nend_header\r\n1 2 3\r\n-inf nan 1e3\r\n");
  save("binary_types.ply",
       "ply\nformat binary_big_endian 1.0\nelement vertex 1\nproperty char a\nproperty uchar b\nproperty short c\n"
       "property ushort d\nproperty int e\nproperty uint f\nproperty double x\nend_header\n" +
           std::string(23, '\x01'));
  save("metadata.ply",
       "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\nelement intrinsic 9\n"
       "property float v\nelement image_size 2\nproperty uint v\nelement extrinsic 16\nproperty float v\n"
       "end_header\n" + std::string(4 + 36 + 8 + 64, '\x3f'));
  save("leading_element.ply",
       "ply\nformat binary_little_endian 1.0\nelement note 2\nproperty float a\nproperty uchar b\n"
       "element vertex 1\nproperty float x\nproperty float f_rest_0\nproperty float f_rest_1\n"
       "property float f_rest_2\nproperty float f_rest_3\nproperty float f_rest_4\nproperty float f_rest_5\n"
       "property float f_rest_6\nproperty float f_rest_7\nproperty float f_rest_8\nend_header\n" +
           std::string(10 + 40, '\x3e'));
  save("compressed.ply",
       "ply\nformat binary_little_endian 1.0\nelement chunk 1\nproperty float min_x\nelement vertex 1\n"
       "property uint packed_position\nproperty uint packed_color\nend_header\n" + std::string(12, '\x40'));
  save("header_errors.ply", "ply\nformat ascii 1.0\nformat binary_little_endian 1.0\nproperty float x\nply\n\n");
  return 0;
}

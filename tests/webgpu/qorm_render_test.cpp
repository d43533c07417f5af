// qorm-render as a user runs it: generated scenes in, PNG files and exact
// error lines out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <chrono>
#include <thread>

#ifdef QORM_TEST_FFMPEG
#include "decoded_video.h"
#endif

#include "app/camera/camera_path.h"
#include "app/camera/camera_path_json.h"
#include "app/scene/load_gaussians.h"
#include "brisa/scene/ply_splat_record.h"
#include "lib/demo_scene.h"
#include "lib/ply_writer.h"
#include "platform/process.h"
#include "platform/video_writer.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;

class QormRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qorm_render_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write_scene(const std::string& name, std::uint64_t count) {
    const fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    EXPECT_TRUE(tools::write_splat_ply(
        out, count, [count](std::uint64_t i) { return tools::demo_splat(i, count, 7); },
        tools::PlyWriteFormat::BinaryLittleEndian, tools::demo_camera()));
    return path;
  }

  ProcessOutput run(std::vector<std::string> args) {
    auto out = run_process(Command{QORM_RENDER_EXE, std::move(args), {}});
    EXPECT_TRUE(out) << out.error();
    return out ? *out : ProcessOutput{};
  }

  fs::path dir_;
};

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

Image read_png(const fs::path& path) {
  Image image;
  int channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
  if (data == nullptr) return image;
  image.rgba.assign(data, data + std::size_t(image.width) * image.height * 4);
  stbi_image_free(data);
  return image;
}

// Where the first line starting with "Error: " begins (the reason itself may
// continue over several lines); npos if there is none.
std::size_t first_error_line(const std::string& err) {
  if (err.rfind("Error: ", 0) == 0) return 0;
  const std::size_t at = err.find("\nError: ");
  return at == std::string::npos ? std::string::npos : at + 1;
}

TEST_F(QormRenderTest, RendersAGeneratedSceneIntoAnOpaquePng) {
  const fs::path scene = write_scene("demo.ply", 2000);
  const fs::path png = dir_ / "out.png";
  const ProcessOutput out = run({scene.string(), "-o", png.string(), "--size", "160x90"});
  ASSERT_TRUE(out.success()) << out.stderr_text;
  const Image image = read_png(png);
  ASSERT_EQ(image.width, 160);
  ASSERT_EQ(image.height, 90);
  std::size_t drawn = 0, opaque = 0;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    opaque += image.rgba[i + 3] == 255;
    drawn += !(image.rgba[i] == 13 && image.rgba[i + 1] == 13 && image.rgba[i + 2] == 20);
  }
  EXPECT_EQ(opaque, 160u * 90);
  EXPECT_GT(drawn, 160u * 90 / 20) << "the scene should cover a visible part of the image";
}

TEST_F(QormRenderTest, SceneWithoutSplatsGivesOnlyTheBackground) {
  const fs::path scene = write_scene("empty.ply", 0);
  const fs::path png = dir_ / "out.png";
  const ProcessOutput out = run({scene.string(), "-o", png.string(), "--size", "32x16"});
  ASSERT_TRUE(out.success()) << out.stderr_text;
  const Image image = read_png(png);
  ASSERT_EQ(image.width, 32);
  ASSERT_EQ(image.height, 16);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4)
    ASSERT_EQ((std::array<int, 4>{image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]}),
              (std::array<int, 4>{13, 13, 20, 255}))
        << "pixel " << i / 4;
}

TEST_F(QormRenderTest, FarFloatersLeaveThePictureUnchanged) {
  // The demo scene, then again with four splats 10^3 or 10^4 units out
  // (none in front of the camera): the framing, and so the picture, stays.
  const std::uint64_t count = 2000;
  auto with_floaters = [&](const std::string& name, float distance) {
    const fs::path path = dir_ / name;
    const std::array<std::array<float, 3>, 4> floaters{
        {{distance, 0, 0}, {-distance, 0, 0}, {0, distance, 0}, {0, 0, -distance}}};
    std::ofstream out(path, std::ios::binary);
    EXPECT_TRUE(tools::write_splat_ply(
        out, count + (distance > 0 ? floaters.size() : 0),
        [&](std::uint64_t i) {
          brisa::PlySplatRecord r = tools::demo_splat(i < count ? i : 0, count, 7);
          if (i >= count) std::copy(floaters[i - count].begin(), floaters[i - count].end(), r.values.begin());
          return r;
        },
        tools::PlyWriteFormat::BinaryLittleEndian, tools::demo_camera()));
    return path;
  };
  auto draw = [&](const fs::path& scene) {
    const fs::path png = dir_ / (scene.stem().string() + ".png");
    const ProcessOutput out = run({scene.string(), "-o", png.string(), "--size", "160x90"});
    EXPECT_TRUE(out.success()) << out.stderr_text;
    return read_png(png).rgba;
  };
  const auto plain = draw(with_floaters("plain.ply", 0));
  ASSERT_EQ(plain.size(), 160u * 90 * 4);
  EXPECT_EQ(draw(with_floaters("floaters_1e3.ply", 1e3f)), plain);
  EXPECT_EQ(draw(with_floaters("floaters_1e4.ply", 1e4f)), plain);
}

// Far floaters up to a tenth of the scene, coordinates near the float
// range, and camera elements that cannot frame anything (which fall back to
// the fitted camera): every picture shows the scene.
TEST_F(QormRenderTest, FloatersAndDegenerateCamerasStillShowTheScene) {
  const std::uint64_t count = 900;
  const float nan = std::nanf("");
  auto camera_with = [](auto change) {
    tools::PlyCamera c = tools::demo_camera();
    change(c);
    return c;
  };
  struct Case {
    std::string name;
    std::uint64_t floaters;  // at `far` on the x axis, after the scene's splats
    float far;
    std::optional<tools::PlyCamera> camera;
  };
  const Case cases[] = {
      {"floaters_2pc", 20, 1e5f, tools::demo_camera()},
      {"floaters_5pc", 47, 1e5f, tools::demo_camera()},
      {"floaters_9pc", 89, 1e5f, tools::demo_camera()},
      {"floaters_1e30", 20, 1e30f, tools::demo_camera()},
      {"floaters_3e38", 20, 3e38f, std::nullopt},
      {"extrinsic_nan", 0, 0, camera_with([&](tools::PlyCamera& c) { c.extrinsic[5] = nan; })},
      {"extrinsic_zero", 0, 0, camera_with([](tools::PlyCamera& c) { c.extrinsic.fill(0); })},
      {"extrinsic_1e30", 0, 0, camera_with([](tools::PlyCamera& c) { c.extrinsic.fill(1e30f); })},
      {"translation_1e30", 0, 0, camera_with([](tools::PlyCamera& c) { c.extrinsic[11] = 1e30f; })},
      {"fy_zero", 0, 0, camera_with([](tools::PlyCamera& c) { c.intrinsic[4] = 0; })},
      {"fy_nan", 0, 0, camera_with([&](tools::PlyCamera& c) { c.intrinsic[4] = nan; })},
      {"image_0x0", 0, 0, camera_with([](tools::PlyCamera& c) { c.image_size = {0, 0}; })},
      {"image_4294967295x1", 0, 0, camera_with([](tools::PlyCamera& c) { c.image_size = {4294967295u, 1}; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path scene = dir_ / (c.name + ".ply");
    {
      std::ofstream out(scene, std::ios::binary);
      ASSERT_TRUE(tools::write_splat_ply(
          out, count + c.floaters,
          [&](std::uint64_t i) {
            brisa::PlySplatRecord r = tools::demo_splat(i < count ? i : 0, count, 7);
            if (i >= count) {
              r.values[0] = c.far;
              r.values[1] = float(i - count);
              r.values[2] = 0;
            }
            return r;
          },
          tools::PlyWriteFormat::BinaryLittleEndian, c.camera));
    }
    const fs::path png = dir_ / (c.name + ".png");
    const ProcessOutput out = run({scene.string(), "-o", png.string(), "--size", "96x54"});
    ASSERT_TRUE(out.success()) << out.stderr_text;
    const Image image = read_png(png);
    ASSERT_EQ(image.rgba.size(), 96u * 54 * 4);
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
      drawn += !(image.rgba[i] == 13 && image.rgba[i + 1] == 13 && image.rgba[i + 2] == 20);
    EXPECT_GT(drawn, 96u * 54 / 20) << "the picture is (almost) all background\n" << out.stderr_text;
  }
}

TEST_F(QormRenderTest, FramesPrintTheTimingLineLast) {
  const fs::path scene = write_scene("demo.ply", 500);
  const ProcessOutput out =
      run({scene.string(), "-o", (dir_ / "out.png").string(), "--size", "64x64", "--frames", "3"});
  ASSERT_TRUE(out.success()) << out.stderr_text;
  std::string text = out.stdout_text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::string last = text.substr(text.find_last_of('\n') + 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(last, m, std::regex(R"(frames=3 median_ms=([0-9.]+) min_ms=([0-9.]+))")))
      << last;
  EXPECT_LE(std::stod(m[2]), std::stod(m[1]));
  EXPECT_TRUE(fs::exists(dir_ / "out.png"));
}

// Splats at one depth are blended in the order the preprocess threads
// append them, which varies from run to run with lavapipe's threads; while
// this lives, the programs a test starts run lavapipe on one thread, so two
// pictures of the same view are the same to the byte.
class OneLavapipeThread {
 public:
  OneLavapipeThread() : had_(std::getenv("LP_NUM_THREADS") != nullptr) {
    if (had_) saved_ = std::getenv("LP_NUM_THREADS");
    ::setenv("LP_NUM_THREADS", "1", 1);
  }
  ~OneLavapipeThread() { had_ ? ::setenv("LP_NUM_THREADS", saved_.c_str(), 1) : ::unsetenv("LP_NUM_THREADS"); }
  OneLavapipeThread(const OneLavapipeThread&) = delete;
  OneLavapipeThread& operator=(const OneLavapipeThread&) = delete;

 private:
  bool had_;
  std::string saved_;
};

// --orbit turns each frame further about the pivot: the last of three
// frames 120 degrees apart is the last of two frames 240 degrees apart, and
// not the unturned still.
TEST_F(QormRenderTest, OrbitFramesTurnAboutThePivot) {
  const OneLavapipeThread one_thread;
  const fs::path scene = write_scene("demo.ply", 500);
  auto picture = [&](std::vector<std::string> extra, const std::string& name) {
    std::vector<std::string> args{scene.string(), "-o", (dir_ / name).string(), "--size", "64x48"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessOutput out = run(args);
    EXPECT_TRUE(out.success()) << out.stderr_text;
    if (!extra.empty()) EXPECT_NE(out.stdout_text.find("frames="), std::string::npos) << out.stdout_text;
    return read_png(dir_ / name).rgba;
  };
  const auto still = picture({}, "still.png");
  const auto three = picture({"--frames", "3", "--orbit", "120"}, "three.png");
  const auto two = picture({"--frames", "2", "--orbit", "240"}, "two.png");
  ASSERT_EQ(still.size(), 64u * 48 * 4);
  EXPECT_EQ(three, two);
  EXPECT_NE(three, still);
}

TEST_F(QormRenderTest, FailuresGiveOneErrorLineAndStatusOne) {
  const fs::path scene = write_scene("demo.ply", 10);
  {
    std::ofstream(dir_ / "not_a_ply.ply") << "hello\n";
    std::ofstream(dir_ / "compressed.ply", std::ios::binary)
        << "ply\nformat binary_little_endian 1.0\nelement chunk 1\nproperty float min_x\nelement vertex 2\n"
           "property uint packed_position\nproperty uint packed_color\nend_header\n"
        << std::string(4 + 2 * 8, '\x5a');
  }
  const std::string png = (dir_ / "out.png").string();
  const struct {
    std::vector<std::string> args;
    std::string error_start;
  } cases[] = {
      {{(dir_ / "missing.ply").string(), "-o", png}, "Error: Cannot open file: "},
      {{(dir_ / "not_a_ply.ply").string(), "-o", png}, "Error: PLY parse error: "},
      {{(dir_ / "compressed.ply").string(), "-o", png},
       "Error: Compressed PLY parse error: chunk property min_y not found"},
      {{scene.string()}, "Error: usage: qorm-render FILE -o OUT.png"},
      {{scene.string(), "-o", png, "--size", "0x10"}, "Error: invalid --size \"0x10\""},
      {{scene.string(), "-o", png, "--size", "64"}, "Error: invalid --size \"64\""},
      {{scene.string(), "-o", png, "--frames", "-2"}, "Error: invalid --frames \"-2\""},
      {{scene.string(), "-o", png, "--size", "100000x10"}, "Error: image size 100000x10 is outside"},
      {{scene.string(), "-o", (dir_ / "no_dir" / "out.png").string()}, "Error: cannot write "},
  };
  for (const auto& c : cases) {
    const ProcessOutput out = run(c.args);
    EXPECT_EQ(out.exit_code, 1) << c.error_start;
    const std::string& err = out.stderr_text;
    const std::size_t line = first_error_line(err);
    ASSERT_NE(line, std::string::npos) << err;
    EXPECT_EQ(err.compare(line, c.error_start.size(), c.error_start), 0) << err;
    EXPECT_FALSE(fs::exists(png));
  }
}

// PSNR in dB of the colour channels of two images of the same size.
double psnr(const Image& a, const Image& b) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.rgba[i]) - double(b.rgba[i]);
    sum += d * d;
    ++n;
  }
  return sum == 0 ? 200.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// The raw records of a PLY file in the 62-float layout, in file order.
std::vector<brisa::PlySplatRecord> ply_records(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const std::size_t body = bytes.find("end_header\n") + 11;
  std::vector<brisa::PlySplatRecord> records((bytes.size() - body) / sizeof(brisa::PlySplatRecord));
  std::memcpy(records.data(), bytes.data() + body, records.size() * sizeof(brisa::PlySplatRecord));
  return records;
}

// The shared scene in each packed format renders as its PLY source does
// (scene.ply, without its higher SH bands for the formats made from
// scene-sh0.ply). The plane's splats all lie at one depth, so their blending
// order is the file's order: the source is rewritten in the order the format
// stores the splats (found by position) before it is rendered. Ties are also
// broken by the order in which the preprocess threads append the visible
// splats, which varies with lavapipe's thread count: one thread keeps it
// fixed (about 3 dB of PSNR otherwise).
TEST_F(QormRenderTest, EveryFormatRendersAsItsPlySource) {
  const fs::path fixtures = QORM_FORMAT_FIXTURES;
  const OneLavapipeThread one_thread;
  struct Case {
    const char* file;
    bool keeps_sh;
    double min_psnr;
  };
  const Case cases[] = {{"scene.compressed.ply", true, 30},
                        {"scene.spz", true, 35},
                        {"scene.sog", false, 45},
                        {"scene.splat", false, 45}};
  auto records = ply_records(fixtures / "scene.ply");
  ASSERT_EQ(records.size(), 3600u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto got = load_gaussians(fixtures / c.file);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), records.size());
    std::vector<std::size_t> order;
    for (const auto& g : *got) {
      std::size_t best = 0;
      float best_d = INFINITY;
      for (std::size_t i = 0; i < records.size(); ++i) {
        float d = 0;
        for (int k = 0; k < 3; ++k) d += (records[i].values[k] - g.position[k]) * (records[i].values[k] - g.position[k]);
        if (d < best_d) best_d = d, best = i;
      }
      order.push_back(best);
    }
    const fs::path source = dir_ / (std::string("source_of_") + c.file + ".ply");
    {
      std::ofstream out(source, std::ios::binary);
      ASSERT_TRUE(tools::write_splat_ply(
          out, order.size(),
          [&](std::uint64_t i) {
            brisa::PlySplatRecord r = records[order[i]];
            if (!c.keeps_sh) std::fill_n(&r.values[brisa::PlySplatRecord::kFrest], 45, 0.0f);
            return r;
          },
          tools::PlyWriteFormat::BinaryLittleEndian, std::nullopt));
    }
    const fs::path want_png = dir_ / "want.png", got_png = dir_ / "got.png";
    ASSERT_EQ(run({source.string(), "-o", want_png.string(), "--size", "256x256"}).exit_code, 0);
    const ProcessOutput out = run({(fixtures / c.file).string(), "-o", got_png.string(), "--size", "256x256"});
    ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
    const Image want = read_png(want_png), got_image = read_png(got_png);
    ASSERT_EQ(got_image.rgba.size(), want.rgba.size());
    EXPECT_GE(psnr(want, got_image), c.min_psnr);
    std::printf("%s: PSNR %.1f dB\n", c.file, psnr(want, got_image));  // the measured figure, for the record
  }
}

// [SECTION] Camera paths and videos

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Cameras about the demo scene's photograph camera (at the origin, looking
// along +Z with y down), all looking at the scene's middle.
CameraKeyframe demo_keyframe(Vec3 eye, float fov_y, float time) {
  CameraKeyframe k;
  EXPECT_TRUE(look_at(eye, Vec3{0, 0, 4} - eye, {0, -1, 0}, k.view));
  k.fov_y = fov_y;
  k.time = time;
  return k;
}

CameraPath demo_path() {
  return {{demo_keyframe({0, 0, 0}, 0.8f, 0), demo_keyframe({0.6f, 0.2f, 0.3f}, 0.7f, 0.4f),
           demo_keyframe({1.0f, -0.3f, 0.8f}, 0.9f, 1.0f)},
          false};
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  return files;
}

// Frame 0 of a path is the still from its first keyframe's camera, and an
// open path's last frame the still from its last: the same pixels, the
// same PNG bytes.
TEST_F(QormRenderTest, PathFramesAtKeyframesAreTheStillsFromTheirCameras) {
  const OneLavapipeThread one_thread;
  const fs::path scene = write_scene("demo.ply", 1500);
  const CameraPath path = demo_path();
  ASSERT_TRUE(write_camera_path(dir_ / "fly.path.json", path));
  fs::create_directories(dir_ / "frames");
  const ProcessOutput video = run({scene.string(), "--path", (dir_ / "fly.path.json").string(), "-o",
                                   (dir_ / "frames" / "%03d.png").string(), "--size", "96x64", "--fps", "10"});
  ASSERT_TRUE(video.success()) << video.stderr_text;
  std::vector<fs::path> expected_files;
  for (int k = 0; k <= 10; ++k) expected_files.push_back(std::string(k < 10 ? "00" : "0") + std::to_string(k) + ".png");
  EXPECT_EQ(files_in(dir_ / "frames"), expected_files);

  for (const auto& [keyframe, frame] : {std::pair{0, "000.png"}, std::pair{2, "010.png"}}) {
    SCOPED_TRACE(frame);
    const fs::path camera = dir_ / ("camera" + std::to_string(keyframe) + ".json");
    ASSERT_TRUE(write_camera(camera, path.keyframes[std::size_t(keyframe)]));
    const fs::path still = dir_ / ("still" + std::to_string(keyframe) + ".png");
    const ProcessOutput out = run({scene.string(), "--camera", camera.string(), "-o", still.string(), "--size", "96x64"});
    ASSERT_TRUE(out.success()) << out.stderr_text;
    const Image want = read_png(still), got = read_png(dir_ / "frames" / frame);
    ASSERT_EQ(want.rgba.size(), 96u * 64 * 4);
    EXPECT_EQ(got.rgba, want.rgba);
    EXPECT_EQ(read_bytes(dir_ / "frames" / frame), read_bytes(still));
  }
  // And a frame between keyframes is a picture of its own.
  EXPECT_NE(read_png(dir_ / "frames" / "005.png").rgba, read_png(dir_ / "frames" / "000.png").rgba);
}

#ifdef QORM_TEST_FFMPEG
TEST_F(QormRenderTest, VideosDecodeToEveryFrameAtTheirSize) {
  const fs::path scene = write_scene("demo.ply", 1500);
  ASSERT_TRUE(write_camera_path(dir_ / "fly.path.json", demo_path()));
  // The first keyframe's still, to hold the path's first frame against.
  ASSERT_TRUE(write_camera(dir_ / "first.json", demo_path().keyframes[0]));
  ASSERT_TRUE(run({scene.string(), "--camera", (dir_ / "first.json").string(), "-o", (dir_ / "first.png").string(),
                   "--size", "64x48"})
                  .success());
  const Image first_still = read_png(dir_ / "first.png");
  fs::remove(dir_ / "first.json");
  fs::remove(dir_ / "first.png");
  const struct {
    std::vector<std::string> source;
    std::string size;
    int frames;
    const Image* first;  // what the first frame shows, when known
  } cases[] = {
      {{"--orbit-video", "1.5", "--fps", "12"}, "96x64", 18, nullptr},  // a loop: the start not repeated
      {{"--path", (dir_ / "fly.path.json").string(), "--fps", "20"}, "64x48", 21, &first_still},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source[0]);
    const fs::path mp4 = dir_ / "out.mp4";
    std::vector<std::string> args{scene.string(), "-o", mp4.string(), "--size", c.size};
    args.insert(args.end(), c.source.begin(), c.source.end());
    const ProcessOutput out = run(args);
    ASSERT_TRUE(out.success()) << out.stderr_text;
    const test::DecodedVideo video = test::decode_video(mp4);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.frames.size(), std::size_t(c.frames));
    EXPECT_EQ(std::to_string(video.width) + "x" + std::to_string(video.height), c.size);
    if (c.first != nullptr && !video.frames.empty()) {
      const Image first{video.width, video.height, video.frames[0]};
      // Colours survive the trip through YUV 4:2:0 and H.264: each channel's
      // mean stays within 2 levels (a wrong range or matrix, or swapped
      // channels, moves it by far more); the fine detail of a 64x48 picture
      // loses more (25.6 dB measured; the figure is printed for the record).
      ASSERT_EQ(first.rgba.size(), c.first->rgba.size());
      for (int channel = 0; channel < 3; ++channel) {
        double got_sum = 0, want_sum = 0;
        for (std::size_t i = std::size_t(channel); i < c.first->rgba.size(); i += 4) {
          got_sum += first.rgba[i];
          want_sum += c.first->rgba[i];
        }
        const double pixels = double(c.first->rgba.size() / 4);
        EXPECT_NEAR(got_sum / pixels, want_sum / pixels, 2.0) << "channel " << channel;
      }
      EXPECT_GE(psnr(first, *c.first), 22.0);
      std::printf("first frame against its still: PSNR %.1f dB\n", psnr(first, *c.first));
    }
    EXPECT_EQ(files_in(dir_), (std::vector<fs::path>{"demo.ply", "fly.path.json", "out.mp4"}));
    fs::remove(mp4);
  }
}
#endif

// A frame that cannot be written (a folder stands in its place) ends the
// export and takes the frames before it away; the folder stays.
TEST_F(QormRenderTest, AFailedPngSequenceRemovesTheFramesItWrote) {
  const fs::path scene = write_scene("demo.ply", 500);
  fs::create_directories(dir_ / "frames" / "f3.png");
  const ProcessOutput out = run({scene.string(), "--orbit-video", "1", "--fps", "8", "-o",
                                 (dir_ / "frames" / "f%d.png").string(), "--size", "32x32"});
  EXPECT_EQ(out.exit_code, 1);
  const std::string error = "Error: cannot write \"" + (dir_ / "frames" / "f3.png").string() + "\"";
  EXPECT_NE(out.stderr_text.find(error), std::string::npos) << out.stderr_text;
  EXPECT_EQ(files_in(dir_ / "frames"), std::vector<fs::path>{"f3.png"});
}

// SIGTERM (what a stop sends) in the middle of an MP4 export: the program
// ends with an error line and leaves neither the video nor its partial file.
TEST_F(QormRenderTest, AnInterruptedVideoLeavesNothing) {
  if (!platform::video_export_available()) GTEST_SKIP() << "no MP4 export in this build";
  const fs::path scene = write_scene("demo.ply", 500);
  ProcessStop stop;
  Expected<ProcessOutput, std::string> out = unexpected(std::string("not run"));
  std::thread runner([&] {
    out = run_process(Command{QORM_RENDER_EXE,
                              {scene.string(), "--orbit-video", "600", "-o", (dir_ / "long.mp4").string(), "--size",
                               "64x64"},
                              {}},
                      &stop);
  });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(dir_ / "long.mp4.partial") && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool started = fs::exists(dir_ / "long.mp4.partial");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some frames in
  stop.request();
  runner.join();
  ASSERT_TRUE(started) << "the export never started";
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->exit_code, 1) << out->stderr_text;
  EXPECT_NE(out->stderr_text.find("Error: interrupted"), std::string::npos) << out->stderr_text;
  EXPECT_EQ(files_in(dir_), std::vector<fs::path>{"demo.ply"});
}

TEST_F(QormRenderTest, VideoOptionErrorsComeBeforeAnyOutput) {
  const fs::path scene = write_scene("demo.ply", 10);
  std::ofstream(dir_ / "broken.path.json") << R"({"version": 1, "keyframes": [{"view": [1, 2], "fov_y": 1, "time": 0}]})";
  const std::string mp4 = (dir_ / "out.mp4").string();
  const std::string png = (dir_ / "out.png").string();
  const struct {
    std::vector<std::string> args;
    std::string error_start;
  } cases[] = {
      {{scene.string(), "--orbit-video", "2", "-o", (dir_ / "out.avi").string()},
       "Error: the output must be an .mp4 file or a PNG pattern such as frames/%05d.png (got \""},
      {{scene.string(), "--orbit-video", "2", "-o", (dir_ / "%d%d.png").string()},
       "Error: the output must be an .mp4 file or a PNG pattern"},
      {{scene.string(), "--orbit-video", "0", "-o", mp4}, "Error: invalid --orbit-video \"0\""},
      {{scene.string(), "--orbit-video", "2", "--fps", "0", "-o", mp4}, "Error: invalid --fps \"0\""},
      {{scene.string(), "--orbit-video", "2", "--path", (dir_ / "broken.path.json").string(), "-o", mp4},
       "Error: --path and --orbit-video cannot be used together"},
      {{scene.string(), "--orbit-video", "2", "--frames", "3", "-o", mp4},
       "Error: --camera, --frames and --orbit are for stills"},
      {{scene.string(), "--orbit-video", "2", "--orbit", "5", "-o", mp4},
       "Error: --camera, --frames and --orbit are for stills"},
      {{scene.string(), "--frames", "2", "--orbit", "nan", "-o", png}, "Error: invalid --orbit \"nan\""},
      {{scene.string(), "--frames", "2", "--orbit", "400", "-o", png}, "Error: invalid --orbit \"400\""},
      {{scene.string(), "--fps", "24", "-o", png}, "Error: --fps is for videos (--path or --orbit-video)"},
      {{scene.string(), "--path", (dir_ / "broken.path.json").string(), "-o", mp4},
       "Error: broken.path.json: keyframe 0: view must hold 16 numbers"},
      {{scene.string(), "--path", (dir_ / "none.path.json").string(), "-o", mp4},
       "Error: none.path.json: cannot read: "},
      {{scene.string(), "--camera", (dir_ / "broken.path.json").string(), "-o", png},
       "Error: broken.path.json: unknown field \"keyframes\""},
      {{scene.string(), "--orbit-video", "1", "--size", "65x48", "-o", mp4},
       platform::video_export_available()
           ? "Error: MP4 needs an even width and height (got 65x48)"
           : "Error: MP4 export is not available in this build; write a PNG sequence (-o frames/%05d.png)"},
      {{scene.string(), "--orbit-video", "1", "-o", (dir_ / "no_dir" / "out.mp4").string()},
       platform::video_export_available() ? "Error: cannot write \"" + (dir_ / "no_dir" / "out.mp4").string() +
                                                "\": the folder does not exist"
                                          : "Error: MP4 export is not available in this build"},
  };
  for (const auto& c : cases) {
    const ProcessOutput out = run(c.args);
    EXPECT_EQ(out.exit_code, 1) << c.error_start;
    const std::string& err = out.stderr_text;
    const std::size_t line = first_error_line(err);
    ASSERT_NE(line, std::string::npos) << err;
    EXPECT_EQ(err.compare(line, c.error_start.size(), c.error_start), 0) << err;
    EXPECT_EQ(files_in(dir_), (std::vector<fs::path>{"broken.path.json", "demo.ply"})) << c.error_start;
  }
}

}  // namespace
}  // namespace qorm

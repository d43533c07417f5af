// A test fixture with a headless device on the software GPU; every test
// ends with no WebGPU error logged, unless it resets the counter itself.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "platform/log.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/diagnostics.h"

namespace qorm::gpu::testing {

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_validation_error_count();
    auto created = create_gpu_context();
    ASSERT_TRUE(created) << created.error();
    ctx_ = std::make_unique<GpuContext>(std::move(*created));
  }
  void TearDown() override { EXPECT_EQ(validation_error_count(), 0u) << "a WebGPU error was logged"; }

  WGPUDevice device() const { return ctx_->device.get(); }
  WGPUQueue queue() const { return ctx_->queue.get(); }
  const GpuContext& ctx() const { return *ctx_; }

  std::unique_ptr<GpuContext> ctx_;
};

// Collects what is logged on target "brisa" while it lives.
class BrisaLogCapture {
 public:
  BrisaLogCapture()
      : logger_(log::get("brisa")), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    logger_->sinks().push_back(sink_);
  }
  ~BrisaLogCapture() { std::erase(logger_->sinks(), sink_); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
};

}  // namespace qorm::gpu::testing

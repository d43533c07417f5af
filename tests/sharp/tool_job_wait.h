// Waiting, as the frame update does, for the panel's tool runs to end:
// poll until the run's thread has been taken (at most 30 s).
#pragma once
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/sharp_jobs.h"

namespace qorm {

inline void finish_predict(MainApp& app) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app.predict_thread && std::chrono::steady_clock::now() < deadline) {
    poll_predict(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(app.predict_thread) << "prediction did not finish";
}

inline void finish_setup(MainApp& app) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app.setup_thread && std::chrono::steady_clock::now() < deadline) {
    poll_setup(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(app.setup_thread) << "setup did not finish";
}

}  // namespace qorm

// A background thread that hands back one result through its handle. The UI
// polls `is_finished()` each frame and joins only a finished worker, so it
// never waits. A worker body that throws is reported as a panic (no result).
#pragma once
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/expected.h"

namespace qorm {

template <class R>
class Worker {
 public:
  // Starts `body` on a new thread. Fails with "Failed to start thread: ..."
  // when the system cannot create one.
  static Expected<Worker, std::string> spawn(std::function<R()> body) {
    auto state = std::make_shared<State>();
    try {
      std::thread t([state, body = std::move(body)]() mutable {
        try {
          state->result.emplace(body());
        } catch (...) {
          state->result.reset();  // a panic: no result
        }
        state->finished.store(true, std::memory_order_release);
      });
      return Worker(std::move(t), std::move(state));
    } catch (const std::system_error& e) {
      return unexpected(std::string("Failed to start thread: ") + e.what());
    }
  }

  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&& other) noexcept {
    if (this != &other) {
      if (thread_.joinable()) thread_.join();
      thread_ = std::move(other.thread_);
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Worker() {
    if (thread_.joinable()) thread_.join();
  }

  // True once the body has returned or thrown.
  bool is_finished() const { return state_->finished.load(std::memory_order_acquire); }

  // Joins the thread (blocking if it is still running) and returns its
  // result, or nullopt if the body threw. Call once.
  std::optional<R> join() {
    if (thread_.joinable()) thread_.join();
    return std::move(state_->result);
  }

 private:
  struct State {
    std::atomic<bool> finished{false};
    std::optional<R> result;
  };
  Worker(std::thread t, std::shared_ptr<State> s) : thread_(std::move(t)), state_(std::move(s)) {}

  std::thread thread_;
  std::shared_ptr<State> state_;
};

}  // namespace qorm

// A background thread that hands back one result through its handle. The UI
// polls `is_finished()` each frame and joins only a finished worker, so it
// never waits. A worker body that throws is reported as a panic (no result).
// Dropping or replacing a handle releases it without waiting: the thread runs
// on by itself (worker threads are never cancelled) and its result is lost.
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
#include "platform/os_error.h"

namespace qorm {

template <class R>
class Worker {
 public:
  // Starts `body` on a new thread. Fails with "Failed to start thread: " and
  // the system's error text when the system cannot create one.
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
      return unexpected("Failed to start thread: " + error_code_text(e.code()));
    }
  }

  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&& other) noexcept {
    if (this != &other) {
      release();
      thread_ = std::move(other.thread_);
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Worker() { release(); }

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
  void release() {
    if (thread_.joinable()) thread_.detach();
  }

  std::thread thread_;
  std::shared_ptr<State> state_;
};

}  // namespace qorm

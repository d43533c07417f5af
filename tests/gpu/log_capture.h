// Records what the splat module logs (target, level, text) while it lives,
// with the module's targets lowered to debug level.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "platform/log.h"

namespace brisa::testing {

// The defaulted comparison covers all three fields, so whole lists of records can be compared.
struct LogRecord {
  std::string target;
  spdlog::level::level_enum level;
  std::string text;
  bool operator==(const LogRecord&) const = default;
};

class LogCapture {
 public:
  // Each level is saved before it is lowered, for the destructor to restore. spdlog does not guard
  // a logger's sink list, so no other thread may log through these targets during construction or
  // destruction.
  LogCapture() : sink_(std::make_shared<Sink>()) {
    for (const char* target : {"brisa", "brisa::preprocessor", "brisa::radix_sorter", "brisa::renderer",
                               "brisa::postprocessor"}) {
      auto logger = qorm::log::get(target);
      saved_.push_back({logger, logger->level()});
      logger->set_level(spdlog::level::debug);
      logger->sinks().push_back(sink_);
    }
  }
  ~LogCapture() {
    for (auto& [logger, level] : saved_) {
      // Compares pointers, so only this capture's sink goes and the others stay.
      std::erase(logger->sinks(), sink_);
      logger->set_level(level);
    }
  }
  // Returns a copy made under the lock, so later logging cannot change it.
  std::vector<LogRecord> records() const {
    std::lock_guard lock(sink_->records_mutex);
    return sink_->records;
  }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    mutable std::mutex records_mutex;
    std::vector<LogRecord> records;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(records_mutex);
      // The message only views its text during this call, so both strings are copied.
      records.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                         std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
  };

  std::shared_ptr<Sink> sink_;
  std::vector<std::pair<std::shared_ptr<spdlog::logger>, spdlog::level::level_enum>> saved_;
};

}  // namespace brisa::testing

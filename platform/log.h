// Process-wide logging: one stderr sink shared by one named logger per target
// ("qorm::ply_loader", "brisa", "brisa::gaussian", ...), so every record shows
// where it came from.
#pragma once
#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace qorm::log {

// Configures the sink once for the process: records on standard error, level
// filter from SPDLOG_LEVEL (default "info"; per-target syntax such as
// "info,brisa=debug"), colour from QORM_LOG_STYLE ("always", "never", anything
// else automatic). Safe to call more than once; later calls do nothing.
void init();

// The logger of a target, created on first use with the shared sink and the
// level SPDLOG_LEVEL gives that target. Thread-safe. Works before init() too
// (then with spdlog's default sink), so library code never has to care.
std::shared_ptr<spdlog::logger> get(std::string_view target);

}  // namespace qorm::log

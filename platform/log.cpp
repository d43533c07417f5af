// Logger set-up from the environment and the per-target logger registry.
#include "platform/log.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace qorm::log {
namespace {

// Hands out spdlog loggers by name, all built on the default logger's sinks, which init first sets
// up from the environment. The mutex makes lookup and registration one step, so two threads asking
// for a new name cannot both register it.
std::mutex g_mutex;
bool g_initialised = false;

// Targets named up front so their levels are visible from the start.
constexpr std::string_view kTargets[] = {
    "qorm",           "qorm::ply_loader",      "qorm::app",           "qorm::gpu_renderer",
    "qorm::sharp",    "qorm::platform",        "brisa",               "brisa::gaussian",
    "brisa::buffer::gaussian", "brisa::preprocessor", "brisa::radix_sorter", "brisa::renderer",
    "brisa::postprocessor", "brisa::tile_renderer",
};

spdlog::color_mode color_mode_from_env() {
  const char* style = std::getenv("QORM_LOG_STYLE");
  std::string s = style ? style : "";
  if (s == "always") return spdlog::color_mode::always;
  if (s == "never") return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

// The caller must hold g_mutex. init uses this instead of get, which would lock the non-recursive
// mutex twice.
std::shared_ptr<spdlog::logger> get_locked(std::string_view target) {
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto& sinks = spdlog::default_logger_raw()->sinks();
  auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
  spdlog::initialize_logger(logger);  // applies the level configured for this name
  return logger;
}

}  // namespace

void init() {
  std::lock_guard lock(g_mutex);
  if (g_initialised) return;
  g_initialised = true;
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(color_mode_from_env());
  auto root = std::make_shared<spdlog::logger>("qorm", sink);
  // Empties the registry so that names requested before init get new loggers on the new sink;
  // pointers already handed out keep the old one.
  spdlog::drop_all();
  spdlog::set_default_logger(root);
  spdlog::set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n] %v", spdlog::pattern_time_type::utc);
  spdlog::set_level(spdlog::level::info);
  // Must follow set_level, which would overwrite these levels.
  spdlog::cfg::load_env_levels();  // SPDLOG_LEVEL, e.g. "info,brisa=debug"
  for (auto t : kTargets) get_locked(t);
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  std::lock_guard lock(g_mutex);
  return get_locked(target);
}

}  // namespace qorm::log

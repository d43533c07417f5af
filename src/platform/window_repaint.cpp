// The process-wide repaint request flag.
#include "platform/window_repaint.h"

#include <atomic>

namespace qorm::platform {
namespace {
std::atomic<bool> g_repaint{false};
}

void request_repaint() { g_repaint.store(true, std::memory_order_relaxed); }

bool take_repaint_request() { return g_repaint.exchange(false, std::memory_order_relaxed); }

}  // namespace qorm::platform

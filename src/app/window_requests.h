// Carrying out the navigation's window requests on the application frame.
#pragma once
#include "app/navigation/nav_input.h"
#include "platform/window_frame.h"

namespace qorm {

// Sends each request of `requests` to the frame, in order.
void apply_window_requests(platform::Frame& frame, const NavOutput& requests);

}  // namespace qorm

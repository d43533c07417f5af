// Windows only: UTF-8 to and from the UTF-16 of the system's wide APIs.
#pragma once
#include <string>
#include <string_view>

namespace qorm::platform {

// Invalid UTF-8 becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);

}  // namespace qorm::platform

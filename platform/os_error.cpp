// The one place where "(os error N)" is written.
#include "platform/os_error.h"

#include <system_error>

namespace qorm {
namespace {

std::string with_number(std::string message, int number) {
  // Windows messages end in ".\r\n"; the texts end where the sentence does.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message + " (os error " + std::to_string(number) + ")";
}

}  // namespace

std::string os_error_text(int error_number) {
  return with_number(std::system_category().message(error_number), error_number);
}

std::string errno_text(int errno_value) {
  return with_number(std::generic_category().message(errno_value), errno_value);
}

std::string error_code_text(const std::error_code& code) { return with_number(code.message(), code.value()); }

}  // namespace qorm

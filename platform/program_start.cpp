// The platform-neutral half of start-up.
#include "platform/program_start.h"

namespace qorm::platform {

std::vector<char*> argv_pointers(std::vector<std::string>& args) {
  std::vector<char*> pointers;
  pointers.reserve(args.size() + 1);
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace qorm::platform

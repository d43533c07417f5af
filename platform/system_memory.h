// The machine's memory, for bounding what a load may claim before it
// allocates.
#pragma once
#include <cstdint>

namespace qorm {

// Bytes of physical memory in the machine; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

}  // namespace qorm

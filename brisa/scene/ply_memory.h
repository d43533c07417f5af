// Memory advice for the big arrays of a scene (loaded splats, packed records).
#pragma once
#include <cstddef>

namespace brisa {

// Asks the system to back [data, data + bytes) with large pages where it can:
// a million splats are hundreds of megabytes whose first touch would
// otherwise fault once per 4 KiB page. Only advice; harmless when ignored.
void advise_large_pages(const void* data, std::size_t bytes);

}  // namespace brisa

// Hints about the memory pages of large buffers that the program fills at once.
#pragma once

#include <cstddef>

namespace vornel::platform {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages
// when they are first written, so that a text of tens of megabytes costs tens of page faults
// instead of thousands. Only a hint: buffers below 4 MiB are left alone, and nothing changes
// when the kernel does not take it (transparent huge pages switched off).
void prefer_huge_pages(void* data, std::size_t size) noexcept;

}  // namespace vornel::platform

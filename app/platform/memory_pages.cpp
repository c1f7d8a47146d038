#include "platform/memory_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace vornel::platform {

void prefer_huge_pages(void* data, std::size_t size) noexcept {
    constexpr std::uintptr_t HUGE_PAGE = 2u * 1024 * 1024;
    constexpr std::size_t FLOOR = 2 * HUGE_PAGE;
    if (data == nullptr || size < FLOOR) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (begin + size) & ~(HUGE_PAGE - 1);
    if (last <= first) return;
    // The whole pages inside the buffer only, so no neighbouring memory is touched by it.
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace vornel::platform

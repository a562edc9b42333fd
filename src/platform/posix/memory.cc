/*
 * Rounds a buffer's range inward to 2 MiB boundaries and asks the kernel to back only that aligned
 * middle with transparent huge pages, ignoring any refusal.
 */
#include "platform/posix/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace brimvale::posix {

void advise_huge_pages(const void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (end <= first) return;
  (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace brimvale::posix

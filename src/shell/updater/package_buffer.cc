#include "shell/updater/package_buffer.h"

#include <algorithm>

#include "platform/posix/memory.h"

namespace brimvale::updater {

void make_room_in_package_buffer(std::string& buffer, std::size_t needed, std::uint64_t limit) {
  if (needed <= buffer.capacity()) return;
  const std::uint64_t doubled = 2 * static_cast<std::uint64_t>(buffer.capacity());
  const auto capacity = static_cast<std::size_t>(std::min(limit, std::max<std::uint64_t>(needed, doubled)));
  // A fresh string takes exactly the capacity asked for; reserve on a
  // filled one may round it up to twice its old capacity.
  std::string grown;
  grown.reserve(std::max(capacity, needed));
  grown.append(buffer);
  buffer = std::move(grown);
  posix::advise_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace brimvale::updater

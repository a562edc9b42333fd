#include "shell/updater/package_buffer.h"

#include <algorithm>

#include "platform/posix/memory.h"

namespace brimvale::updater {

void make_room_in_package_buffer(std::string& buffer, std::optional<std::uint64_t> announced, std::uint64_t limit) {
  const std::uint64_t bound = std::min(announced.value_or(limit), limit);
  if (buffer.capacity() >= bound) return;
  // Growing a filled buffer would hold the old one beside the new while its
  // bytes are copied: one reservation of the bound never does. Its pages are
  // taken only as bytes fill them.
  std::string sized;
  sized.reserve(static_cast<std::size_t>(bound));
  sized.append(buffer);
  buffer = std::move(sized);
  posix::advise_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace brimvale::updater

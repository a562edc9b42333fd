#include "shell/updater/package_buffer.h"

#include "platform/posix/memory.h"

namespace brimvale::updater {

void make_room_in_package_buffer(std::string& buffer, std::uint64_t limit) {
  if (buffer.capacity() >= limit) return;
  // Growing a filled buffer would hold the old one beside the new while its
  // bytes are copied: one reservation of the limit never does. Its pages are
  // taken only as bytes fill them.
  std::string sized;
  sized.reserve(static_cast<std::size_t>(limit));
  sized.append(buffer);
  buffer = std::move(sized);
  posix::advise_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace brimvale::updater

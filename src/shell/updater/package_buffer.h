// The buffer a downloaded package is held in: the whole package stays in
// memory, so what it reserves is bounded by the package limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brimvale::updater {

// Makes room in `buffer` for all the bytes a package may have (the caller
// refuses anything over `limit`), keeping its contents: the buffer is sized
// once from the limit, before the first byte, so it never grows while it is
// filled and the client holds no more than the limit whatever a server
// announces or sends. Only the pages that bytes fill are taken from the
// system; huge pages back it where the system grants them. The buffer moves
// when it is sized.
void make_room_in_package_buffer(std::string& buffer, std::uint64_t limit);

}  // namespace brimvale::updater

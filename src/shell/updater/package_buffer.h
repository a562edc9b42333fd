// The buffer a downloaded package is held in: the whole package stays in
// memory, so what it reserves is bounded by the package limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brimvale::updater {

// Makes room in `buffer` for `needed` bytes in all (the caller has refused
// anything over `limit`), keeping its contents: an announced length is
// reserved in one step, growth doubles the capacity to keep copies few, and
// no reservation passes `limit`, so a server that announces just under the
// limit and sends more cannot make the client reserve twice the limit.
// Backed by huge pages where the system grants them. The buffer moves when
// it grows.
void make_room_in_package_buffer(std::string& buffer, std::size_t needed, std::uint64_t limit);

}  // namespace brimvale::updater

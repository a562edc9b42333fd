// The buffer a downloaded package is held in: the whole package stays in
// memory, so what it reserves is bounded by the package limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brimvale::updater {

// Makes room in `buffer` for all the bytes a package may have (the caller
// refuses anything over `limit`, and anything over an `announced` length),
// keeping its contents: the buffer is sized once, before the first byte, to
// the announced length or else to the limit, so it never grows while it is
// filled and the client holds no more than the package's bound whatever a
// server sends. A known length takes no more room than it needs, so a small
// package asks the system for little where it counts every reservation
// (strict overcommit) and a kept package holds only its size. Only the
// pages that bytes fill are taken from the system; huge pages back it where
// the system grants them. The buffer moves when it is sized.
void make_room_in_package_buffer(std::string& buffer, std::optional<std::uint64_t> announced, std::uint64_t limit);

}  // namespace brimvale::updater

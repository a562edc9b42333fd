// Hints about how the client uses large buffers.
#pragma once

#include <cstddef>

namespace brimvale::posix {

// Asks for transparent huge pages over the 2 MiB-aligned part of the range:
// a buffer of hundreds of MiB filled from the network otherwise takes one
// page fault per 4 KiB, which on a virtual machine costs more than the
// transfer itself. Best effort: where the system refuses, nothing changes.
void advise_huge_pages(const void* data, std::size_t size);

}  // namespace brimvale::posix

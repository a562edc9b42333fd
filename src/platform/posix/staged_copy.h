// Copies put in place in two steps, so that several pieces (a folder tree,
// an executable, icons) can all be made first and switched over only when
// every one of them is there: a failure before the switch leaves the old
// pieces whole, and a switch that fails half-way can be undone.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace brimvale::posix {

struct StagedCopy {
  std::filesystem::path staged;  // the copy, later what it replaced
  std::filesystem::path target;
  bool replaced_old = false;     // after the switch: the old piece lies at `staged`
  bool switched = false;
};

// Copies the regular file or directory tree `source` (modes kept, links as
// links) beside `target` under a hidden name (".<name>.new-XXXXXX") and
// flushes it to disk. `target` is not touched; the parent must exist.
Result<StagedCopy> stage_copy(const std::filesystem::path& source, const std::filesystem::path& target);

// Writes `contents` to a file of mode `mode` beside `target` as stage_copy
// does, for a piece made by the installer rather than copied.
Result<StagedCopy> stage_contents(std::string_view contents, const std::filesystem::path& target, unsigned mode);

// Puts the copy in place in one step: exchanged with an existing target
// (renameat2 RENAME_EXCHANGE), so a reader sees the old piece or the new one,
// never a mix. Where the file system cannot exchange (NFS, CIFS, FAT), the
// old piece is first moved to a hidden name of its own beside the target
// (".<name>.old-XXXXXX"), then the copy takes its place.
Status switch_staged(StagedCopy& copy);
// Undoes a switch: the old piece (or none) is back at `target`, whole, and
// the new one lies at `staged`. On failure the old piece stays at `staged`
// (the error text says so where the target was left empty).
Status switch_back(StagedCopy& copy);
// Removes what lies at `staged`: an unused copy, or the old piece after a
// switch. Best effort.
void discard_staged(const StagedCopy& copy);

}  // namespace brimvale::posix

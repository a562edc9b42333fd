// Link-time stand-ins for rename and renameat2 in one test executable: a
// test can make the file system lack RENAME_EXCHANGE (renameat2 answers
// EINVAL, as on NFS, CIFS or FAT) and make one chosen rename fail, as a full
// disk or a lost server would. Every other call goes to the kernel as it is.
#pragma once

#include <filesystem>

namespace brimvale::testing::rename_faults {

// False: renameat2 with RENAME_EXCHANGE answers EINVAL.
void set_exchange_supported(bool supported);

// The `call`-th rename (counted from 1, renameat2 included) whose new name
// is `destination` fails with EIO.
void fail_rename_onto(const std::filesystem::path& destination, int call);

}  // namespace brimvale::testing::rename_faults

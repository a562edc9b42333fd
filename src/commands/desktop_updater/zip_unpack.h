// Unpacking a ZIP update package with libzip. Every entry is checked before
// anything is written: an entry whose path is absolute, leaves the folder
// ("..") or is a link is refused, and nothing of that archive is unpacked.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace brimvale::desktop_updater {

// Unpacks `archive` into the existing directory `destination`. Texts:
// "解压更新包失败: {}" (an archive that cannot be read or a file that cannot
// be written), "解压更新包失败，拒绝不安全的条目: {}" (the entry's name).
Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace brimvale::desktop_updater

/*
 * Extracts a ZIP archive in two passes over its entries. The first pass reads every name and
 * rejects the whole archive at the first unsafe one. The second pass creates directories and
 * streams each file's data into place, so all checks finish before anything is written under the
 * destination. The archive is opened read-only and closed with zip_discard, and each open entry is
 * closed by its own deleter.
 */
#include "commands/desktop_updater/zip_unpack.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

namespace brimvale::desktop_updater {
namespace fs = std::filesystem;
namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

Error unpack_failure(std::string_view reason) { return make_error(fmt::format("解压更新包失败: {}", reason)); }

// Absolute paths (also in Windows forms), ".." anywhere, and links leave
// the folder or point out of it.
bool unsafe_entry(zip_t* archive, zip_uint64_t index, std::string_view name) {
  // Leading separators of either kind count as absolute paths, and so does a drive prefix such as
  // "C:evil.exe".
  if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  std::size_t start = 0;
  // Splits on both / and \, so "a\..\b" is caught as well as "a/../b"; a trailing separator leaves
  // an empty last segment, which passes.
  while (start <= name.size()) {
    const std::size_t end = name.find_first_of("/\\", start);
    if (name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // Only entries recorded as Unix carry a mode in the upper 16 bits of the external attributes;
  // entries from other systems skip the link test.
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
    if (S_ISLNK(attributes >> 16)) return true;
  }
  return false;
}

}  // namespace

Status unpack_zip(const fs::path& archive_path, const fs::path& destination) {
  int error_code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(archive_path.c_str(), ZIP_RDONLY, &error_code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return unpack_failure(text);
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < count; ++i) {
    // ZIP_FL_ENC_GUESS lets libzip guess the encoding of the stored name.
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) return unpack_failure(zip_strerror(archive.get()));
    if (unsafe_entry(archive.get(), static_cast<zip_uint64_t>(i), name)) {
      return make_error(fmt::format("解压更新包失败，拒绝不安全的条目: {}", name));
    }
    names.emplace_back(name);
  }

  // One 64 KiB buffer is reused for the data of every entry.
  std::vector<char> buffer(1 << 16);
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    const fs::path target = destination / fs::path(name).relative_path();
    std::error_code ec;
    // Entries ending in a separator are directories; the first pass refused empty names, so back()
    // always has a character to read.
    if (name.back() == '/' || name.back() == '\\') {
      fs::create_directories(target, ec);
      if (ec) return unpack_failure(fmt::format("{}: {}", target.string(), ec.message()));
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return unpack_failure(fmt::format("{}: {}", target.parent_path().string(), ec.message()));
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entry) return unpack_failure(fmt::format("{}: {}", name, zip_strerror(archive.get())));
    // An existing file at the same path is truncated and overwritten.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return unpack_failure(fmt::format("{}: cannot be written", target.string()));
    for (;;) {
      const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) return unpack_failure(fmt::format("{}: {}", name, zip_file_strerror(entry.get())));
      if (n == 0) break;
      out.write(buffer.data(), n);
    }
    if (!out.flush()) return unpack_failure(fmt::format("{}: cannot be written", target.string()));
  }
  return {};
}

}  // namespace brimvale::desktop_updater

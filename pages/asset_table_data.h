// The plain records that tools/generate-asset-table.mjs writes into a
// generated source file: the stored (Brotli-compressed) bytes of each page
// file, its plain size, and the script digests of the content security
// policy. Read through EmbeddedAssetTable (asset_table.h), never directly.
#pragma once

#include <cstddef>
#include <string_view>

namespace brimvale::pages {

struct AssetEntryData {
  std::string_view key;  // "/" + relative path, e.g. "/splash.html"
  const unsigned char* stored;
  std::size_t stored_size;
  std::size_t plain_size;
};

struct PageDigestsData {
  std::string_view page;  // the page's key
  const std::string_view* digests;  // "'sha256-...'" per inline script
  std::size_t count;
};

struct AssetTableData {
  const AssetEntryData* entries;  // sorted by key, byte order
  std::size_t entry_count;
  const std::string_view* global_digests;  // one per .js entry
  std::size_t global_digest_count;
  const PageDigestsData* pages;
  std::size_t page_count;
};

namespace generated {
// The client's own table: the splash page and the control UI build.
extern const AssetTableData kEmbeddedAssetTable;
// The application icon, 32 by 32 RGBA, rows top to bottom.
extern const unsigned char kDefaultWindowIconRgba[];
extern const std::size_t kDefaultWindowIconRgbaSize;
}  // namespace generated

}  // namespace brimvale::pages

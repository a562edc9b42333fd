// EmbeddedAssetTable: the web files compiled into the executable, looked up
// by exact key ("/" + relative path, case-sensitive). Each lookup decompresses
// the stored Brotli bytes anew; nothing is cached. The table is a cheap
// copyable view of constant data and may be read from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages/asset_table_data.h"
#include "support/result.h"

namespace brimvale::pages {

// Attribute values in stored pages that the server replaces by a fresh nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__BRIMVALE_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__BRIMVALE_SCRIPT_NONCE__";

class EmbeddedAssetTable {
 public:
  explicit EmbeddedAssetTable(const AssetTableData& data) : data_(&data) {}

  // The compiled-in table of the client.
  static EmbeddedAssetTable embedded();

  // The plain bytes of the entry whose key equals `key`, or none. A stored
  // entry that does not decompress to its recorded size is an error.
  std::optional<Result<std::string>> lookup(std::string_view key) const;
  bool contains(std::string_view key) const;

  // Every key, in byte order.
  std::vector<std::string_view> keys() const;
  // Every key with its plain bytes (an entry that fails to decompress is
  // reported as an error).
  Result<std::vector<std::pair<std::string, std::string>>> entries() const;

  // The page's own inline-script digests (none for a page without any)
  // followed by the digests of every script file of the table.
  std::vector<std::string_view> script_digests(std::string_view page) const;

  std::size_t size() const { return data_->entry_count; }

 private:
  const AssetEntryData* find(std::string_view key) const;
  const AssetTableData* data_;
};

// Brotli decompression of `stored` into exactly `plain_size` bytes.
Result<std::string> brotli_decompress(std::string_view stored, std::size_t plain_size);

}  // namespace brimvale::pages

/*
 * Reads the generated asset records. find binary-searches the sorted entry array, lookup and
 * entries decompress matched entries with brotli_decompress on every call, and script_digests
 * gathers policy digests for one page plus the global ones. The table holds only a pointer to
 * constant data, so its copies are cheap and share nothing mutable.
 */
#include "pages/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace brimvale::pages {

EmbeddedAssetTable EmbeddedAssetTable::embedded() {
  return EmbeddedAssetTable(generated::kEmbeddedAssetTable);
}

Result<std::string> brotli_decompress(std::string_view stored, std::size_t plain_size) {
  // The buffer is sized to the recorded plain size. decoded_size starts as that capacity, and the
  // decoder writes back how many bytes it produced.
  std::string plain(plain_size, '\0');
  std::size_t decoded_size = plain_size;
  // The decoder fails when the output does not fit, so an entry longer than
  // recorded is an error as well as a shorter one.
  const auto result = BrotliDecoderDecompress(
      stored.size(), reinterpret_cast<const uint8_t*>(stored.data()), &decoded_size,
      reinterpret_cast<uint8_t*>(plain.data()));
  // An entry recorded as 100 bytes that decodes to 90 fails this size comparison even though the
  // decoder reported success.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != plain_size) {
    return make_error("stored asset does not decompress to its recorded size");
  }
  return plain;
}

const AssetEntryData* EmbeddedAssetTable::find(std::string_view key) const {
  const AssetEntryData* begin = data_->entries;
  const AssetEntryData* end = begin + data_->entry_count;
  // An empty generated table may have a null entry array, which is checked before searching.
  if (begin == nullptr) return nullptr;
  // Keys are sorted by byte order, which is std::string_view's order.
  const auto* found = std::lower_bound(
      begin, end, key, [](const AssetEntryData& entry, std::string_view k) { return entry.key < k; });
  // lower_bound yields the first entry not less than the key, so equality must still be tested: a
  // missing key lands on its successor.
  return (found != end && found->key == key) ? found : nullptr;
}

bool EmbeddedAssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

std::optional<Result<std::string>> EmbeddedAssetTable::lookup(std::string_view key) const {
  const AssetEntryData* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return brotli_decompress(
      std::string_view(reinterpret_cast<const char*>(entry->stored), entry->stored_size),
      entry->plain_size);
}

std::vector<std::string_view> EmbeddedAssetTable::keys() const {
  std::vector<std::string_view> keys;
  keys.reserve(data_->entry_count);
  // Keys are returned in stored order, which the generator keeps sorted by bytes.
  for (std::size_t i = 0; i < data_->entry_count; ++i) keys.push_back(data_->entries[i].key);
  return keys;
}

Result<std::vector<std::pair<std::string, std::string>>> EmbeddedAssetTable::entries() const {
  std::vector<std::pair<std::string, std::string>> all;
  for (std::string_view key : keys()) {
    // Each key comes from the table, so lookup finds its entry. The first entry that fails to
    // decompress stops the walk, and the error names that key.
    auto plain = *lookup(key);
    if (!plain.ok()) return make_error(std::string(key) + ": " + plain.error());
    all.emplace_back(std::string(key), std::move(plain).value());
  }
  return all;
}

std::vector<std::string_view> EmbeddedAssetTable::script_digests(std::string_view page) const {
  std::vector<std::string_view> digests;
  for (std::size_t i = 0; i < data_->page_count; ++i) {
    const PageDigestsData& entry = data_->pages[i];
    // Every page record with this key contributes, so digests split across records are
    // concatenated. A page with no record still gets the global digests.
    if (entry.page != page) continue;
    digests.insert(digests.end(), entry.digests, entry.digests + entry.count);
  }
  digests.insert(digests.end(), data_->global_digests,
                 data_->global_digests + data_->global_digest_count);
  return digests;
}

}  // namespace brimvale::pages

// brimvale_serve_asset embedded|fixture PATH
// Prints one JSON line: what the client serves for PATH from the compiled-in
// table (or the test fixture table) under the application's policy:
// {"status":200,"key":..,"contentType":..,"csp":..|null,"body":<base64>}
// or {"status":404}. The browser tests serve pages through it, so a page
// reaches the browser with exactly the bytes and header the client sends.
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "fixture_table.h"
#include "pages/app_config.h"
#include "pages/asset_serving.h"

namespace {

std::string to_base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brimvale::pages;
  if (argc != 3) {
    std::fprintf(stderr, "usage: brimvale_serve_asset embedded|fixture PATH\n");
    return 2;
  }
  const std::string_view which = argv[1];
  const EmbeddedAssetTable table =
      which == "fixture" ? testing::fixture_table() : EmbeddedAssetTable::embedded();
  const auto served = serve_asset(table, content_security_policy(), argv[2]);
  nlohmann::json answer;
  if (!served) {
    answer = {{"status", 404}};
  } else if (!served->ok()) {
    answer = {{"status", 500}, {"error", served->error()}};
  } else {
    const ServedAsset& asset = served->value();
    answer = {{"status", 200},
              {"key", asset.key},
              {"contentType", asset.content_type},
              {"csp", asset.content_security_policy ? nlohmann::json(*asset.content_security_policy)
                                                    : nlohmann::json(nullptr)},
              {"body", to_base64(asset.body)}};
  }
  std::printf("%s\n", answer.dump().c_str());
  return 0;
}

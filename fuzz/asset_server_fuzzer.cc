// The own scheme's asset server with the client's real asset table: any
// request path is answered with an entry or nothing, never an entry outside
// the table, and an HTML answer always carries its policy header.
#include "fuzz_check.h"
#include "pages/app_config.h"
#include "pages/asset_serving.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brimvale;
  static const pages::EmbeddedAssetTable table = pages::EmbeddedAssetTable::embedded();
  static const std::string csp = pages::content_security_policy();
  const auto served = pages::serve_asset(table, csp, fuzz::input_text(data, size), [] { return 42u; });
  if (!served || !served->ok()) return 0;
  const pages::ServedAsset& asset = served->value();
  fuzz::check(table.contains(asset.key), "the answer is an entry of the table");
  fuzz::check(asset.content_type != "text/html" || asset.content_security_policy.has_value(),
              "an HTML page carries its policy");
  return 0;
}

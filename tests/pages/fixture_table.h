// The fixture asset table that tests/pages/CMakeLists.txt generates from
// tests/pages/fixture/{own,ui} with the real generator.
#pragma once

#include "pages/asset_table.h"

namespace brimvale::pages::generated {
extern const AssetTableData kFixtureAssetTable;
}  // namespace brimvale::pages::generated

namespace brimvale::pages::testing {
inline EmbeddedAssetTable fixture_table() { return EmbeddedAssetTable(generated::kFixtureAssetTable); }
}  // namespace brimvale::pages::testing

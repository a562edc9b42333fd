/*
 * Tests two helpers of the pairing commands: strip_ansi_escapes, and parse_pairing_list_output,
 * which turns the list output for a channel into request records or an error text. Both tests are
 * table-driven. In the second, a row whose expected answer starts with "[" is a success compared
 * as an ordered JSON dump, and any other row is an error compared exactly. Captured log lines show
 * which reading path was taken.
 */
#include "commands/config/pairing.h"

#include <gtest/gtest.h>

#include "support/log.h"

namespace brimvale::config {
namespace {

using nlohmann::ordered_json;

TEST(StripAnsiEscapes, DropsEachEscapeUpToAndIncludingTheNextLetter) {
  // An escape byte is dropped with everything up to and including the next ASCII letter. Example:
  // "\x1b\x1b[2Kx" scans past the second escape, "[" and "2" to "K", leaving "x". An escape with
  // no letter after it ("keep\x1b[12;") drops the rest of the text. Other control bytes and
  // multi-byte characters stay.
  const std::vector<std::pair<std::string, std::string>> rows{
      {"plain text\nwith 控制\tcharacters\x07", "plain text\nwith 控制\tcharacters\x07"},
      {"\x1b[32mApproved\x1b[39m", "Approved"},
      {"\x1b[1;31;40mred\x1b[0m!", "red!"},
      {"a\x1b" "Bc", "ac"},
      {"keep\x1b[12;", "keep"},
      {"\x1b\x1b[2Kx", "x"},
      {"\x1b[38;5;208m橙色\x1b[0m", "橙色"},
      {"", ""},
  };
  for (const auto& [input, expected] : rows) EXPECT_EQ(strip_ansi_escapes(input), expected) << input;
}

TEST(PairingListOutput, ReadsTheFormsTheInterfacePrints) {
  log::CaptureForTesting logs("info");
  struct Row {
    const char* name;
    std::string output;
    std::string answer;  // the requests as JSON, or the error text
    const char* log_line;
  };
  const std::string long_text(300, 'x');
  // Both a bare array and an object with a requests array are read, and the bare form logs its own
  // suffix. An element may be an object or a positional array such as ["CD34", null, null, 5],
  // giving code, id, createdAt and meta. An element without a code fails the whole list. The
  // quoted output is trimmed and cut at 200 bytes, backed off to a character boundary: 199 bytes
  // plus a 3-byte character would end at 202, so the cut falls at 199.
  const std::vector<Row> rows{
      {"empty list", "[]\n", "[]", "[配对请求] telegram 无待审批请求"},
      {"blank", "  \n\t\n", "pairing list returned empty JSON output for telegram",
       "[配对请求] pairing list returned empty JSON output for telegram"},
      {"object without requests pending", R"({"channel": "telegram", "requests": []})", "[]",
       "[配对请求] ✓ telegram 有 0 个待审批请求"},
      {"object with a bare request", R"({"requests": [{"code": "AB12"}]})",
       R"([{"code":"AB12","id":null,"createdAt":null,"meta":null}])", "[配对请求] ✓ telegram 有 1 个待审批请求"},
      {"bare array with extra members",
       R"([{"code": "AB12", "id": "u1", "createdAt": "2025-01-01", "meta": {"name": "Li"}, "extra": true}, ["CD34", null, null, 5]])",
       R"([{"code":"AB12","id":"u1","createdAt":"2025-01-01","meta":{"name":"Li"}},{"code":"CD34","id":null,"createdAt":null,"meta":5}])",
       "[配对请求] ✓ telegram 有 2 个待审批请求（直接数组）"},
      {"element without code", R"([{"id": "u1"}])",
       R"(failed to parse pairing list JSON for telegram: [{"id": "u1"}])", "[配对请求] failed to parse pairing list JSON for telegram: [{\"id\": \"u1\"}]"},
      {"object without requests", R"({"pending": []})",
       R"(failed to parse pairing list JSON for telegram: {"pending": []})", nullptr},
      {"object whose requests cannot be read", R"({"requests": [{"code": 5}]})",
       R"(failed to parse pairing list JSON for telegram: {"requests": [{"code": 5}]})",
       "[配对请求] requests 数组解析失败: invalid type: integer `5`, expected a string"},
      {"not JSON", "No pending telegram pairing requests.\n",
       "failed to parse pairing list JSON for telegram: No pending telegram pairing requests.", nullptr},
      {"long output is cut at 200 bytes", long_text,
       "failed to parse pairing list JSON for telegram: " + std::string(200, 'x'), nullptr},
      {"the cut never splits a character", std::string(199, 'x') + "好好",
       "failed to parse pairing list JSON for telegram: " + std::string(199, 'x'), nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto requests = parse_pairing_list_output("telegram", row.output);
    // Only success answers start with "[", so this tells the two kinds of row apart.
    if (row.answer.starts_with("[")) {
      ASSERT_TRUE(requests.ok()) << requests.error();
      EXPECT_EQ(ordered_json(*requests).dump(), row.answer);
    } else {
      ASSERT_FALSE(requests.ok());
      EXPECT_EQ(requests.error(), row.answer);
    }
    // Rows with a null log_line have no log line checked.
    if (row.log_line != nullptr) {
      EXPECT_TRUE(logs.contains(row.log_line));
    }
  }
}

}  // namespace
}  // namespace brimvale::config

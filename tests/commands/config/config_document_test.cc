/*
 * Tests the JSON helpers behind brimvale.json: merge-patch and deep merge, restoring numbers a
 * page rounded to doubles, stamping meta, and reading, writing and saving the file. The pure
 * helpers are checked with tables of JSON text, where each row is parsed, run through one function
 * and compared with an expected document. The file tests work on config_path() inside the state
 * directory. other_files reports anything else save_config leaves beside it, such as kept-aside
 * copies of broken content.
 */
#include "commands/config/config_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/log.h"
#include "support/time_format.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

using testing::state_dir;

// Files in the state directory other than `name` (broken copies and the like).
std::vector<std::string> other_files(const std::string& name) {
  // An empty list when the state directory does not exist yet, since directory_iterator would
  // throw on a missing path.
  std::vector<std::string> found;
  if (!fs::exists(state_dir())) return found;
  // Only the top level is listed, by file name alone, so the caller can match names such as the
  // broken-copy prefix.
  for (const auto& entry : fs::directory_iterator(state_dir())) {
    if (entry.path().filename() != name) found.push_back(entry.path().filename().string());
  }
  return found;
}

// One row of a table: target and patch are applied, and the result must equal expected, all given
// as JSON text.
struct MergeCase {
  const char* name;
  const char* target;
  const char* patch;
  const char* expected;
};

// A null inside a patch member that merges into an existing object removes that member. A patch
// object that lands on a missing key, a string or null is stored whole with its nulls. Arrays are
// never merged, and a target that is not an object is replaced by the patch, top-level nulls
// included.
TEST(MergePatch, FollowsOurRulesNotRfc7396) {
  const MergeCase cases[] = {
      {"nested null removes where an object stands", R"({"proxy": {"enabled": true, "noProxy": "localhost"}})",
       R"({"proxy": {"noProxy": null}})", R"({"proxy": {"enabled": true}})"},
      {"object onto a missing key keeps its nulls", R"({})", R"({"proxy": {"enabled": false, "noProxy": null}})",
       R"({"proxy": {"enabled": false, "noProxy": null}})"},
      {"top-level null removes, absent stays absent", R"({"web": {"enabled": true}, "wizard": {}})",
       R"({"web": null, "hooks": null})", R"({"wizard": {}})"},
      {"array replaces whole, nulls inside kept", R"({"a": [1, 2, 3]})", R"({"a": [null, {"x": null}]})",
       R"({"a": [null, {"x": null}]})"},
      {"object onto a string keeps nested nulls", R"({"a": "text"})", R"({"a": {"b": null, "c": {"d": null}}})",
       R"({"a": {"b": null, "c": {"d": null}}})"},
      {"object onto null keeps nulls", R"({"a": null})", R"({"a": {"b": null}})", R"({"a": {"b": null}})"},
      {"scalars replace", R"({"a": {"b": 1}})", R"({"a": 2})", R"({"a": 2})"},
      {"deep merge member by member", R"({"a": {"b": {"c": 1, "d": 2}}})", R"({"a": {"b": {"d": null, "e": 3}}})",
       R"({"a": {"b": {"c": 1, "e": 3}}})"},
      {"array target becomes the patch, top-level nulls included", R"([1, 2])", R"({"web": null})",
       R"({"web": null})"},
      {"non-object patch replaces the target", R"({"a": 1})", R"([1])", R"([1])"},
      {"same document leaves it equal", R"({"a": {"b": [1]}, "c": "x"})", R"({"a": {"b": [1]}, "c": "x"})",
       R"({"a": {"b": [1]}, "c": "x"})"},
  };
  // Each row parses fresh documents and merges in place; the comparison is by value, so key order
  // is not checked here.
  for (const MergeCase& row : cases) {
    Json target = Json::parse(row.target);
    apply_json_merge_patch(target, Json::parse(row.patch));
    EXPECT_EQ(target, Json::parse(row.expected)) << row.name;
  }
}

// Unlike the merge-patch rules above, a null is written as a value and nothing is ever removed;
// arrays and non-object arguments replace the target whole.
TEST(DeepMerge, StoresNullsAndNeverRemoves) {
  const MergeCase cases[] = {
      {"null stores null", R"({"lanAccess": true})", R"({"lanAccess": null})", R"({"lanAccess": null})"},
      {"identity merges, lanAccess kept", R"({"lanAccess": true, "identity": {"botName": "A", "timezone": "B"}})",
       R"({"identity": {"botName": "C"}})",
       R"({"lanAccess": true, "identity": {"botName": "C", "timezone": "B"}})"},
      {"missing key inserted with nested nulls", R"({})", R"({"a": {"b": null}})", R"({"a": {"b": null}})"},
      {"array replaces", R"({"a": [1]})", R"({"a": [2, 3]})", R"({"a": [2, 3]})"},
      {"non-object argument replaces whole", R"({"a": 1})", R"("x")", R"("x")"},
      {"object onto non-object target", R"(5)", R"({"a": 1})", R"({"a": 1})"},
  };
  for (const MergeCase& row : cases) {
    Json target = Json::parse(row.target);
    deep_merge_json(target, Json::parse(row.patch));
    EXPECT_EQ(target, Json::parse(row.expected)) << row.name;
  }
}

// What a page sends back: its numbers are doubles, so 123456789012345678
// arrives as 123456789012345680.
TEST(KeepStoredNumbers, PutsBackWhatThePageCarriedAsDoubles) {
  // A stored number is restored when the incoming value is what the page prints for it (…678
  // arrives as …680). Array entries are matched in order after a removal, and a value that differs
  // from the printed form is kept as typed, even when it maps to the same double.
  const MergeCase cases[] = {
      {"an untouched large integer", R"({"id": 123456789012345678, "n": 1})", R"({"id": 123456789012345680, "n": 2})",
       R"({"id": 123456789012345678, "n": 2})"},
      {"a changed number stays changed", R"({"id": 123456789012345678})", R"({"id": 123456789012345000})",
       R"({"id": 123456789012345000})"},
      {"negative and unsigned", R"([-987654321098765432, 18446744073709551615])", R"([-987654321098765400, 18446744073709552000])",
       R"([-987654321098765432, 18446744073709551615])"},
      {"an entry removed: the rest matched in order",
       R"({"list": [{"id": 111111111111111111, "p": "a"}, {"id": 222222222222222222, "p": "b"}, {"id": 333333333333333333, "p": "c"}]})",
       R"({"list": [{"id": 111111111111111100, "p": "a"}, {"id": 333333333333333300, "p": "c"}]})",
       R"({"list": [{"id": 111111111111111111, "p": "a"}, {"id": 333333333333333333, "p": "c"}]})"},
      {"an entry added is taken as sent", R"([123456789012345678])", R"([123456789012345680, 5])", R"([123456789012345678, 5])"},
      // The same double, but not the digits the page prints for it: typed.
      {"a changed digit under a double's precision stays changed", R"({"id": 123456789012345678, "n": [987654321098765432]})",
       R"({"id": 123456789012345679, "n": [987654321098765433]})", R"({"id": 123456789012345679, "n": [987654321098765433]})"},
      {"an entry removed beside a changed one", R"([{"id": 111111111111111111}, {"id": 222222222222222222}, {"id": 333333333333333333}])",
       R"([{"id": 111111111111111112}, {"id": 333333333333333300}])", R"([{"id": 111111111111111112}, {"id": 333333333333333333}])"},
      {"a stored 1.0 the page carried as 1", R"({"f": 1.0, "z": -0.0})", R"({"f": 1, "z": 0})", R"({"f": 1.0, "z": -0.0})"},
      {"a new member or another type is taken as sent", R"({"a": 123456789012345678})", R"({"a": "123456789012345680", "b": 9007199254740993})",
       R"({"a": "123456789012345680", "b": 9007199254740993})"},
  };
  // Compared as dump() text, not as values: 1 and 1.0, or 0 and -0.0, compare equal as Json
  // numbers but print differently.
  for (const MergeCase& row : cases) {
    const Json stored = Json::parse(row.target);
    Json incoming = Json::parse(row.patch);
    keep_stored_numbers(incoming, stored);
    EXPECT_EQ(incoming.dump(), Json::parse(row.expected).dump()) << row.name;
  }
}

TEST(TouchConfigMeta, StampsAndKeepsOtherMembers) {
  using namespace std::chrono;
  // A whole-second time, so the first stamp carries no fraction.
  const auto second = sys_days(year(2026) / 12 / 12) + hours(17) + minutes(1) + seconds(19);
  time_format::WallTime now = time_point_cast<system_clock::duration>(second);
  // The scoped test clock makes touch_config_meta read `now`, so later changes to `now` move the
  // stamp.
  time_format::ScopedWallClockForTesting clock([&] { return now; });

  Json empty = Json::object();
  touch_config_meta(empty);
  EXPECT_EQ(empty, Json::parse(R"({"meta": {"lastTouchedAt": "2026-12-12T17:01:19+00:00"}})"));

  // Adding 123 ms makes the second stamp end in .123, while the first, with no fraction, prints
  // none.
  now += milliseconds(123);
  Json kept = Json::parse(R"({"meta": {"lastTouchedVersion": "1", "lastTouchedAt": "old"}, "x": 1})");
  touch_config_meta(kept);
  EXPECT_EQ(kept, Json::parse(
                      R"({"meta": {"lastTouchedVersion": "1", "lastTouchedAt": "2026-12-12T17:01:19.123+00:00"}, "x": 1})"));

  // A default-constructed Json is null; touching it must still produce an object with
  // meta.lastTouchedAt.
  Json null_document;
  touch_config_meta(null_document);
  EXPECT_TRUE(null_document["meta"].contains("lastTouchedAt"));

  // A meta that is not an object is replaced by one holding only the stamp, and exactly one record
  // at the captured warn level is logged.
  log::CaptureForTesting capture("warn");
  Json odd_meta = Json::parse(R"({"meta": "text"})");
  touch_config_meta(odd_meta);
  EXPECT_EQ(odd_meta["meta"].size(), 1u);
  EXPECT_TRUE(odd_meta["meta"].contains("lastTouchedAt"));
  EXPECT_EQ(capture.records().size(), 1u);
}

// read_config returns whatever value the file holds, arrays included, and a duplicate key keeps
// its last value.
TEST(ReadConfig, AbsentFileIsAnEmptyObjectAndAnyValueIsReturned) {
  auto absent = read_config();
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(*absent, Json::object());

  write_text_file(config_path(), "[1, 2]");
  auto array = read_config();
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(*array, Json::parse("[1, 2]"));

  write_text_file(config_path(), R"({"a": 1, "a": 2})");
  EXPECT_EQ(*read_config(), Json::parse(R"({"a": 2})"));
}

TEST(ReadConfig, Failures) {
  // 127 nested arrays read back, 128 exceed the reader's nesting limit; WriteConfig below relies
  // on the same boundary.
  const std::string deep_127 = std::string(127, '[') + std::string(127, ']');
  const std::string deep_128 = std::string(128, '[') + std::string(128, ']');
  struct Case {
    const char* name;
    std::string contents;
    const char* expected_prefix;  // empty: reads fine
  };
  const Case cases[] = {
      {"empty file", "", "解析配置文件失败: "},
      {"byte-order mark", "\xEF\xBB\xBF{}", "解析配置文件失败: "},
      {"0xFF byte", "{\"a\": \"\xFF\"}", "读取配置文件失败: stream did not contain valid UTF-8"},
      {"trailing text", "{} x", "解析配置文件失败: "},
      {"127 levels", deep_127, ""},
      {"128 levels", deep_128, "解析配置文件失败: "},
  };
  // Every failing read must leave the file byte for byte as written.
  for (const Case& row : cases) {
    write_text_file(config_path(), row.contents);
    auto read = read_config();
    if (std::string(row.expected_prefix).empty()) {
      EXPECT_TRUE(read.ok()) << row.name << ": " << read.error();
      continue;
    }
    ASSERT_FALSE(read.ok()) << row.name;
    // rfind at position 0 is a prefix test on the error text.
    EXPECT_EQ(read.error().rfind(row.expected_prefix, 0), 0u) << row.name << ": " << read.error();
    EXPECT_EQ(read_text_file(config_path()), row.contents) << row.name << ": the file stays";
  }
  // The parser names where it stopped.
  write_text_file(config_path(), "{\n  \"a\": }");
  EXPECT_NE(read_config().error().find("line 2"), std::string::npos) << read_config().error();
}

TEST(ReadConfig, UnreadableFileIsAReadError) {
  fs::create_directories(config_path());  // a directory where the file should be
  auto read = read_config();
  ASSERT_FALSE(read.ok());
  // A directory at the path fails while reading, with the read-error prefix rather than the
  // parse-error one.
  EXPECT_EQ(read.error().rfind("读取配置文件失败: ", 0), 0u) << read.error();
}

// The expected text shows two-space indentation, keys in byte order ("Z" before "_" before "b"),
// empty containers kept on one line, 2.0 printed as a float, é and / left raw while the tab is
// escaped, and no trailing newline. Permissions are owner read and write only.
TEST(WriteConfig, WrittenFileFormAndKeyOrder) {
  const Json document = Json::parse(R"({"b": {"x": [1, 2.0, "é/\t"], "e": {}, "f": []}, "_u": 1, "Z": true})");
  ASSERT_TRUE(write_config(document).ok());
  EXPECT_EQ(read_text_file(config_path()),
            "{\n  \"Z\": true,\n  \"_u\": 1,\n  \"b\": {\n    \"e\": {},\n    \"f\": [],\n    \"x\": [\n      1,\n"
            "      2.0,\n      \"é/\\t\"\n    ]\n  }\n}");
  EXPECT_EQ(fs::status(config_path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WriteConfig, RefusesADocumentTooDeepToReadBack) {
  Json deep = Json::array();
  // The loop wraps the starting array 127 times, giving 128 levels, one more than read_config
  // accepts, so the write is refused and no file is created.
  for (int level = 1; level < 128; ++level) deep = Json::array({deep});
  auto written = write_config(deep);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().rfind("序列化配置失败: ", 0), 0u);
  EXPECT_FALSE(fs::exists(config_path()));
}

// get_config logs a start line and a success line, or a failure line carrying the same error it
// returns.
TEST(GetConfig, LogsAndAnswers) {
  log::CaptureForTesting capture;
  EXPECT_EQ(*get_config(), Json::object());
  EXPECT_TRUE(capture.contains("[获取配置] 读取 brimvale.json 配置..."));
  EXPECT_TRUE(capture.contains("[获取配置] ✓ 配置读取成功"));

  write_text_file(config_path(), "");
  auto failed = get_config();
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(capture.contains("[获取配置] ✗ 配置读取失败: " + failed.error()));
}

// Without a file the patch becomes the whole document, written in the form checked above.
TEST(SaveConfig, CreatesTheFileFromThePatch) {
  auto saved = save_config(Json::parse(R"({"gateway": {"mode": "local"}})"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, "配置已保存");
  EXPECT_EQ(read_text_file(config_path()), "{\n  \"gateway\": {\n    \"mode\": \"local\"\n  }\n}");
}

TEST(SaveConfig, RefusesNonObjectsWithoutTouchingTheFile) {
  write_text_file(config_path(), R"({"a": 1})");
  // For each non-object patch the save is refused before the file is read or written, and every
  // record logged must have a level above kWarn in the enum order.
  for (const char* patch : {"[1]", R"("text")", "null"}) {
    log::CaptureForTesting capture;
    auto saved = save_config(Json::parse(patch));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "配置格式无效：必须是 JSON 对象");
    for (const auto& record : capture.records()) EXPECT_GT(record.level, log::Level::kWarn) << record.message;
  }
  EXPECT_EQ(read_text_file(config_path()), R"({"a": 1})");
}

// Only the unknown top-level key warns, and it is still saved with the rest of the patch.
TEST(SaveConfig, WarnsAboutUnknownKeysAndSavesThem) {
  log::CaptureForTesting capture;
  ASSERT_TRUE(save_config(Json::parse(R"({"gateway": {"port": 1}, "extra": 2})")).ok());
  std::vector<std::string> warnings;
  for (const auto& record : capture.records()) {
    if (record.level == log::Level::kWarn) warnings.push_back(record.message);
  }
  EXPECT_EQ(warnings, std::vector<std::string>{"[保存配置] 未知顶级 key: extra"});
  EXPECT_EQ(*read_config(), Json::parse(R"({"gateway": {"port": 1}, "extra": 2})"));
}

// The debug dump of the saved content is logged, but the token's value must not appear in it.
TEST(SaveConfig, DebugDumpHidesSecrets) {
  log::CaptureForTesting capture("debug");
  ASSERT_TRUE(save_config(Json::parse(R"({"gateway": {"auth": {"token": "s3cr3t-token-value"}}})")).ok());
  EXPECT_TRUE(capture.contains_fragment("[保存配置] 配置内容: "));
  EXPECT_FALSE(capture.contains_fragment("s3cr3t-token-value"));
}

// Empty, unparseable or non-UTF-8 content is copied aside once under a brimvale.json.broken- name
// with exactly one warning, and the patch is then merged onto an empty object, so "web": null
// vanishes.
TEST(SaveConfig, BrokenContentIsKeptAsideThenReplaced) {
  struct Case {
    const char* name;
    std::string stored;
  };
  const Case cases[] = {{"syntax error", "{\"web\": "}, {"not UTF-8", "{\"a\": \"\xFF\"}"}, {"empty", ""}};
  for (const Case& row : cases) {
    // Each case starts from a removed state directory, so exactly one copy is counted per case.
    fs::remove_all(state_dir());
    write_text_file(config_path(), row.stored);
    log::CaptureForTesting capture("warn");
    ASSERT_TRUE(save_config(Json::parse(R"({"proxy": {"enabled": false}, "web": null})")).ok()) << row.name;
    EXPECT_EQ(*read_config(), Json::parse(R"({"proxy": {"enabled": false}})")) << row.name;
    const auto copies = other_files("brimvale.json");
    ASSERT_EQ(copies.size(), 1u) << row.name;
    EXPECT_EQ(copies[0].rfind("brimvale.json.broken-", 0), 0u) << copies[0];
    EXPECT_EQ(read_text_file(state_dir() / copies[0]), row.stored) << row.name;
    EXPECT_EQ(capture.records().size(), 1u) << row.name;
  }
}

// A stored array is replaced by the patch with its top-level null kept, as in the merge-patch
// table.
TEST(SaveConfig, StoredArrayIsReplacedByThePatchWithItsNulls) {
  write_text_file(config_path(), "[1]");
  ASSERT_TRUE(save_config(Json::parse(R"({"web": null})")).ok());
  EXPECT_EQ(*read_config(), Json::parse(R"({"web": null})"));
}

// save_config restores stored numbers in the patched document: the entry left in the array gets
// its exact contextWindow and ids back, while seed, typed as …112, stays as sent.
TEST(SaveConfig, AnArrayThePatchReplacesKeepsTheNumbersThePageCarriedAsDoubles) {
  write_text_file(config_path(), R"({"models": {"providers": {"darazor": {"models": [
      {"id": "m", "contextWindow": 123456789012345678, "ids": [987654321098765432]}, {"id": "n"}]}}}, "seed": 111111111111111111})");
  // The page's patch: one entry left, its numbers as the page prints them, one typed anew.
  ASSERT_TRUE(save_config(Json::parse(R"({"models": {"providers": {"darazor": {"models": [
      {"id": "m", "contextWindow": 123456789012345680, "ids": [987654321098765400]}]}}}, "seed": 111111111111111112})")).ok());
  EXPECT_EQ(read_config()->dump(), Json::parse(R"({"models": {"providers": {"darazor": {"models": [
      {"id": "m", "contextWindow": 123456789012345678, "ids": [987654321098765432]}]}}}, "seed": 111111111111111112})").dump());
}

// A directory at the path makes the save fail while reading; it is left in place and no broken
// copy is made.
TEST(SaveConfig, UnreadableFileRefusesTheSave) {
  fs::create_directories(config_path());
  auto saved = save_config(Json::parse(R"({"a": 1})"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("读取配置文件失败: ", 0), 0u) << saved.error();
  EXPECT_TRUE(fs::is_directory(config_path()));
  EXPECT_TRUE(other_files("brimvale.json").empty());
}

TEST(SaveConfig, WriteFailureIsAnswered) {
  // The state directory is a file: nothing can be created inside it.
  write_text_file(state_dir(), "not a directory");
  // The failure is logged with the same error text the caller gets.
  log::CaptureForTesting capture;
  auto saved = save_config(Json::parse(R"({"a": 1})"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("写入配置文件失败: ", 0), 0u) << saved.error();
  EXPECT_TRUE(capture.contains("[保存配置] ✗ 配置保存失败: " + saved.error()));
}

}  // namespace
}  // namespace brimvale::config

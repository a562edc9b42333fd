// The gateway log as the log panel shows it: one formatted line per record,
// the last N lines of today's file, and the fallback when there is no file.
#include "commands/service/gateway_log.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/files.h"
#include "support/time_format.h"
#include "test_environment.h"
#include "utils/shell/paths.h"

namespace brimvale::service {
namespace {

struct LineCase {
  const char* name;
  std::string line;
  std::optional<std::string> expected;
};

TEST(FormatGatewayLogLine, FollowsTheRecordRules) {
  const std::vector<LineCase> cases = {
      {"full record",
       R"({"time":"2026-01-02T03:04:05.678+08:00","_meta":{"logLevelName":"WARN"},"0":"gateway","1":"listening"})",
       "[03:04:05] [WARN] listening"},
      {"no _meta gives INFO", R"({"time":"2026-01-02T03:04:05.678+08:00","0":"gateway","1":"listening"})",
       "[03:04:05] [INFO] listening"},
      {"no 1 falls back to 0", R"({"time":"2026-01-02T03:04:05.678+08:00","0":"gateway"})",
       "[03:04:05] [INFO] gateway"},
      {"1 not text falls back to 0", R"({"0":"zero","1":7})", "[] [INFO] zero"},
      {"neither 1 nor 0 is dropped", R"({"time":"2026-01-02T03:04:05.678+08:00"})", std::nullopt},
      {"empty 1 is not replaced by 0", R"({"0":"gateway","1":""})", std::nullopt},
      {"_meta not an object", R"({"_meta":"x","1":"m"})", "[] [INFO] m"},
      {"level name not text", R"({"_meta":{"logLevelName":3},"1":"m"})", "[] [INFO] m"},
      {"time of 18 bytes stays whole", R"({"time":"2026-01-02T03:04:0","1":"m"})", "[2026-01-02T03:04:0] [INFO] m"},
      {"time of 19 bytes is cut", R"({"time":"2026-01-02T03:04:05","1":"m"})", "[03:04:05] [INFO] m"},
      {"cut inside a character keeps the time whole", R"({"time":"2026-01-02é03:04:05.6","1":"m"})",
       "[2026-01-02é03:04:05.6] [INFO] m"},
      {"plain text stays", "gateway started on port 28789", "gateway started on port 28789"},
      {"broken JSON stays", R"({"time": )", R"({"time": )"},
      {"empty line stays", "", ""},
      {"number is dropped", "42", std::nullopt},
      {"array is dropped", R"(["a"])", std::nullopt},
      {"string is dropped", R"("text")", std::nullopt},
      {"null is dropped", "null", std::nullopt},
      {"deep nesting is shown as text", std::string(200, '[') + std::string(200, ']'),
       std::string(200, '[') + std::string(200, ']')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_gateway_log_line(c.line), c.expected) << c.name;
  }
}

TEST(FormatGatewayLog, KeepsTheLastLinesInFileOrder) {
  std::string text;
  for (int i = 1; i <= 150; ++i) text += fmt::format("{{\"1\":\"line {}\"}}\r\n", i);
  text += "42\n";  // dropped lines do not count
  const auto last = format_gateway_log(text, kDefaultLogLines);
  ASSERT_EQ(last.size(), 100u);
  EXPECT_EQ(last.front(), "[] [INFO] line 51");
  EXPECT_EQ(last.back(), "[] [INFO] line 150");

  EXPECT_TRUE(format_gateway_log(text, 0).empty());
  EXPECT_EQ(format_gateway_log("a\n\nb\n", 10), (std::vector<std::string>{"a", "", "b"}));
  // A carriage return stays when no line feed follows it.
  EXPECT_EQ(format_gateway_log("a\r\nb\r", 10), (std::vector<std::string>{"a", "b\r"}));
}

// The file the gateway writes with TMPDIR set to our private folder, never
// one in the shared temporary folder that another user may have made.
TEST(GetLogs, ReadsTodaysFileInTheGatewaysPrivateTemporaryFolder) {
  const auto temp_dir = utils::gateway_temp_dir();
  ASSERT_TRUE(temp_dir.ok()) << temp_dir.error();
  EXPECT_EQ(*temp_dir, posix::private_temp_directory().value());
  const auto path = gateway_daily_log_path(*temp_dir, time_format::local_date(time_format::now()));
  EXPECT_EQ(path.parent_path().filename(), "brimvale");
  // A file in the old place, $TMPDIR/brimvale, is not what the panel shows.
  testing::write_text_file(gateway_daily_log_path(std::getenv("TMPDIR"), time_format::local_date(time_format::now())),
                           "planted\n");
  EXPECT_EQ(get_logs(std::nullopt), std::vector<std::string>{"暂无日志文件"});

  testing::write_text_file(path, "plain\n{\"_meta\":{\"logLevelName\":\"ERROR\"},\"1\":\"boom\"}\n");
  EXPECT_EQ(get_logs(std::nullopt), (std::vector<std::string>{"plain", "[] [ERROR] boom"}));
  EXPECT_EQ(get_logs(1), std::vector<std::string>{"[] [ERROR] boom"});

  testing::write_text_file(path, "ok\n\xff\n");
  EXPECT_EQ(get_logs(std::nullopt), std::vector<std::string>{"暂无日志文件"});
}

// The folder may sit in a temporary folder another user can write to: what
// that user could plant is refused with a clear line, never read or waited on.
TEST(GetLogs, RefusesAnythingButARegularFileOfOursInAFolderOfOurs) {
  namespace fs = std::filesystem;
  const fs::path path =
      gateway_daily_log_path(utils::gateway_temp_dir().value(), time_format::local_date(time_format::now()));
  const fs::path dir = path.parent_path();
  const fs::path planted = testing::sandbox_dir() / "planted";
  fs::create_directories(planted);
  testing::write_text_file(planted / "fake.log", "fake line\n");
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"a link to a file",
       [&] {
         fs::create_directories(dir);
         fs::create_symlink(planted / "fake.log", path);
       }},
      {"another user's file",
       [&] {
         testing::write_text_file(path, "fake line\n");
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
       }},
      {"another user's folder",
       [&] {
         testing::write_text_file(path, "fake line\n");
         ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
       }},
      {"a link for the folder",
       [&] {
         fs::rename(planted / "fake.log", planted / path.filename());
         fs::create_directory_symlink(planted, dir);
       }},
      // Last: read with blocking, a FIFO would hold the test until its limit.
      {"a FIFO",
       [&] {
         fs::create_directories(dir);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }},
  };

  for (const Case& c : cases) {
    fs::remove_all(dir);
    c.plant();
    const auto lines = get_logs(std::nullopt);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].rfind("无法读取日志文件: ", 0), 0u) << c.name << ": " << lines[0];
  }
}

TEST(GetLogs, NamesTheFileByTheLocalDate) {
  EXPECT_EQ(gateway_daily_log_path("/tmp", "2026-03-04"), "/tmp/brimvale/brimvale-2026-03-04.log");
}

}  // namespace
}  // namespace brimvale::service

// The env file's reading and writing rules on real files in the sandbox.
#include "utils/shell/env_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "support/log.h"
#include "test_environment.h"
#include "utils/shell/paths.h"

namespace brimvale::utils {
namespace {

using testing::read_text_file;
using testing::write_text_file;

// Each test gets the env file location from env_file_path(); load_env_file() takes no path, so the
// tests rely on it reading that same file.
class EnvFile : public ::testing::Test {
 protected:
  std::string path = env_file_path();
  void write(const std::string& contents) { write_text_file(path, contents); }
  std::string contents() const { return read_text_file(path); }
};

TEST_F(EnvFile, FirstLineWinsForGetLastForLoadAndWritersTouchTheirLinesOnly) {
  // Two lines define A: get_env_file_value stops at the first match, while load_env_file lets each
  // later line overwrite, so its map ends with the last value.
  write("export A=\"1\"\nA=2");
  EXPECT_EQ(load_env_file().at("A"), "2");
  EXPECT_EQ(get_env_file_value(path, "A"), "1");

  // The setter rewrites only the first line for A, in its quoted export form, and leaves A=2 as it
  // was.
  ASSERT_TRUE(set_env_file_value(path, "A", "3").ok());
  EXPECT_EQ(contents(), "export A=\"3\"\nA=2");

  // Removal drops every line that defines A, so both go and nothing is left, not even a line
  // break.
  ASSERT_TRUE(remove_env_file_value(path, "A").ok());
  EXPECT_EQ(contents(), "");
}

// With no file and no state folder, the setter creates both: the folder with mode 0700, the file
// with 0600 and a single line without a final line break.
TEST_F(EnvFile, SettingInAMissingFileCreatesStateDirAndOneLine) {
  ASSERT_FALSE(path_exists(state_dir()));
  ASSERT_TRUE(set_env_file_value(path, "KEY", "value").ok());
  EXPECT_EQ(contents(), "export KEY=\"value\"");
  struct stat info {};
  ASSERT_EQ(::stat(state_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(EnvFile, SettingCloseAStateDirAndFileThatOthersCouldRead) {
  // Writing the file also creates the state folder; the chmod calls then widen both modes so the
  // setter has something to tighten.
  write("A=1\n");
  ::chmod(state_dir().c_str(), 0755);
  ::chmod(path.c_str(), 0644);
  // A successful set leaves the folder at 0700 and the file at 0600 again, whatever modes it
  // found.
  ASSERT_TRUE(set_env_file_value(path, "KEY", "secret").ok());
  struct stat info {};
  ASSERT_EQ(::stat(state_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(EnvFile, RemovingFromAMissingFileCreatesItEmpty) {
  // Removing a key from a file that does not exist still succeeds and leaves an empty file behind.
  ASSERT_TRUE(remove_env_file_value(path, "KEY").ok());
  EXPECT_TRUE(path_exists(path));
  EXPECT_EQ(contents(), "");
}

TEST_F(EnvFile, WritersKeepOtherLinesAndNormaliseLineBreaks) {
  struct Case {
    std::string name, before, after_set_b, after_remove_a;
  };
  // Each case gives the file before, after setting B, and after removing A from the same start.
  // Traced on the CRLF case: every CRLF becomes LF, the blank line survives, no final break is
  // written and the new line goes at the end. A line with spaces around it still counts as A, but
  // a comment or "export" followed by two spaces does not.
  const std::vector<Case> cases = {
      {"final line break", "A=1\n", "A=1\nexport B=\"x\"", ""},
      {"CRLF breaks", "# note\r\nA=1\r\n\r\nC=3\r\n", "# note\nA=1\n\nC=3\nexport B=\"x\"", "# note\n\nC=3"},
      {"comment that looks like A", "# A=1\n  A=2  \nexport  A=3", "# A=1\n  A=2  \nexport  A=3\nexport B=\"x\"",
       "# A=1\nexport  A=3"},
      {"lone CR is text", "X=1\rA=2\n", "X=1\rA=2\nexport B=\"x\"", "X=1\rA=2"},
  };
  // A lone CR is not a line break, so "X=1\rA=2" is one line with key X; removing A keeps it and
  // drops only the final LF.
  for (const Case& c : cases) {
    write(c.before);
    ASSERT_TRUE(set_env_file_value(path, "B", "x").ok()) << c.name;
    EXPECT_EQ(contents(), c.after_set_b) << c.name;
    // Rewriting the original gives the removal its own starting point instead of the file the
    // setter just changed.
    write(c.before);
    ASSERT_TRUE(remove_env_file_value(path, "A").ok()) << c.name;
    EXPECT_EQ(contents(), c.after_remove_a) << c.name;
  }
}

TEST_F(EnvFile, ReadersStripQuotesAndUndoTheWritersEscaping) {
  struct Case {
    std::string line;
    std::optional<std::string> get;  // get_env_file_value for "A"
    std::string load;                // load_env_file()["A"]
  };
  // The two readers differ on spacing: "A= 1" gives " 1" to get_env_file_value but "1" to
  // load_env_file, and "A = 1" or export with two spaces is found only by load_env_file. Inside
  // double quotes a doubled backslash becomes one, and in "a\" the backslash before the closing
  // quote stays.
  const std::vector<Case> cases = {
      {"A='x y'", "x y", "x y"},
      {"A=\"'x'\"", "'x'", "'x'"},
      {"A=\"a\\\"", "a\\", "a\\"},
      {"A='\"x\"'", "\"x\"", "\"x\""},
      {"A=\"\"", "", ""},
      {"A=\"\"\"x\"\"", "x", "x"},
      {"export A=\" padded \"", " padded ", " padded "},
      {"A= 1", " 1", "1"},
      {"A = 1", std::nullopt, "1"},
      {"export  A=1", std::nullopt, "1"},
      {"  export A=1  ", "1", "1"},
      {"export A=\"C:\\\\Users\\\\me\"", "C:\\Users\\me", "C:\\Users\\me"},
      {"A=C:\\Users\\me", "C:\\Users\\me", "C:\\Users\\me"},
      {"A=say \\\"hi\\\" now", "say \"hi\" now", "say \"hi\" now"},
      {"A=a=b", "a=b", "a=b"},
  };
  for (const Case& c : cases) {
    // The comment line in front keeps the tested line off the first line of the file.
    write("# first\n" + c.line + "\n");
    EXPECT_EQ(get_env_file_value(path, "A"), c.get) << c.line;
    const EnvMap map = load_env_file();
    // Checking the count first turns a missing key into one clear failure instead of an exception
    // from at().
    ASSERT_EQ(map.count("A"), 1u) << c.line;
    EXPECT_EQ(map.at("A"), c.load) << c.line;
  }
}

TEST_F(EnvFile, EveryValueAWriterAcceptsReadsBackByteForByte) {
  // The writer must escape every one of these, including quotes at either end, backslashes, tabs
  // and non-ASCII text, so that both readers give back exactly what was set.
  const std::vector<std::string> values = {
      "", "plain", "C:\\Program Files\\App\\", "a\\\\b", "say \"hi\" now", "x\\", "tab\there", "中文 值",
      "#not a comment", "  spaced  ", "a'b",
      // Quotes at either end, which the readers once stripped.
      "pa\"ss\"", "\"quoted\"", "\"", "\"\"", "'x y'", "rock'n'roll'", "'", "\"'mixed\"'", "\\\"", "\"\\",
      "\tleading tab", "trailing tab\t", "a=b=c", "k=\"v\"", "# \"x\" #", "  '中文 值'  ", "\\\\server\\share\\",
  };
  for (const std::string& value : values) {
    // Every round sets the same key, so the setter replaces its one line instead of adding lines.
    ASSERT_TRUE(set_env_file_value(path, "V", value).ok()) << value;
    EXPECT_EQ(get_env_file_value(path, "V"), value) << contents();
    EXPECT_EQ(load_env_file().at("V"), value) << contents();
  }
}

TEST_F(EnvFile, WritersRefuseLineBreaksControlCharactersAndBadKeys) {
  write("A=1\n");
  const std::string before = contents();
  // Refused keys start with a digit, hold a dash, space, line break or non-ASCII letter, or are
  // empty; refused values hold a line break, CR, NUL, escape or bytes that are not UTF-8.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"1A", "v"}, {"A-B", "v"}, {"", "v"}, {"A B", "v"}, {"A\nB", "v"}, {"Ä", "v"},
      {"K", "line\nbreak"}, {"K", "cr\r"}, {"K", std::string("nul\0x", 5)}, {"K", "esc\x1b[0m"},
      {"K", "bad \xff utf-8"},
  };
  for (const auto& [key, value] : refused) {
    const Status status = set_env_file_value(path, key, value);
    EXPECT_FALSE(status.ok()) << key << "=" << value;
    // Every refusal carries the same fixed phrase in its message, and the file must stay byte for
    // byte as it was.
    EXPECT_NE(status.error().find("环境变量"), std::string::npos) << status.error();
    EXPECT_EQ(contents(), before);
  }
  // A successful status carries an empty error text.
  EXPECT_EQ(set_env_file_value(path, "K", "a").error(), "");
  // The key message repeats the offending key; the value message is fixed and does not repeat the
  // value.
  EXPECT_EQ(check_env_key("9LIVES").error(), "环境变量名无效: 9LIVES（只能包含字母、数字和下划线，且不能以数字开头）");
  EXPECT_EQ(check_env_value("a\nb").error(), "环境变量值不能包含换行符或控制字符");
}

TEST_F(EnvFile, ALineThatIsNotUtf8IsSkippedWithAWarningAndTheRestRead) {
  write("A=1\nB=bad \xff byte\n# note \xc3\nexport C=\"中文\"\n");
  log::CaptureForTesting capture("warn");
  EXPECT_EQ(load_env_file(), (EnvMap{{"A", "1"}, {"C", "中文"}}));
  // Warnings name the file and count lines from 1.
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"[Shell] env 文件 " + path + " 第 2 行不是有效的 UTF-8 文本，已跳过",
                                      "[Shell] env 文件 " + path + " 第 3 行不是有效的 UTF-8 文本，已跳过"}));
  EXPECT_EQ(get_env_file_value(path, "C"), "中文");
  EXPECT_FALSE(get_env_file_value(path, "B").has_value());
}

TEST_F(EnvFile, AFileThatCannotBeReadIsNeverReplaced) {
  // Invalid UTF-8: readers skip the bad line, writers refuse and leave every byte.
  const std::string broken = "A=1\n\xff\xfe B=2\r\n";
  write(broken);
  EXPECT_EQ(load_env_file(), (EnvMap{{"A", "1"}}));
  EXPECT_EQ(get_env_file_value(path, "A"), "1");
  // The setter returns the decoding error as its whole message and leaves the file untouched;
  // removal fails the same way.
  EXPECT_EQ(set_env_file_value(path, "C", "3").error(), "stream did not contain valid UTF-8");
  EXPECT_FALSE(remove_env_file_value(path, "A").ok());
  EXPECT_EQ(contents(), broken);

  // Something that exists but is no readable file (a folder stands there).
  std::filesystem::remove(path);
  // A folder with content stands where the file should be, so reading and replacing both fail at
  // the operating-system level.
  std::filesystem::create_directories(std::filesystem::path(path) / "inside");
  const Status status = set_env_file_value(path, "C", "3");
  // The setter passes the operating system's error text through unchanged.
  EXPECT_EQ(status.error(), "Is a directory (os error 21)");
  EXPECT_FALSE(remove_env_file_value(path, "C").ok());
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path) / "inside"));
  // The reader treats the unusable path as a file with no entries rather than failing.
  EXPECT_TRUE(load_env_file().empty());
}

TEST_F(EnvFile, ConcurrentWritersAllKeepTheirChanges) {
  write("# shared\n");
  std::vector<std::thread> writers;
  // Eight threads each add ten distinct keys to the one file; if two writers read and replaced it
  // at the same time, one would drop the other's line.
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        const Status s = set_env_file_value(path, "K" + std::to_string(t) + "_" + std::to_string(i), "v");
        EXPECT_TRUE(s.ok()) << s.error();
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // 8 times 10 gives 80 keys; the comment is not a key, so any lost update shows as a smaller
  // count.
  EXPECT_EQ(load_env_file().size(), 80u);
}

TEST(EnvFileLines, SplittingAndTheLineFilter) {
  using Lines = std::vector<std::string_view>;
  // An empty text has no lines and a final LF starts no new one, so "\n" is one empty line and
  // "a\r\nb\n\n" is a, b and one empty line.
  EXPECT_EQ(split_env_lines(""), Lines{});
  EXPECT_EQ(split_env_lines("\n"), Lines{""});
  EXPECT_EQ(split_env_lines("a\r\nb\n\n"), (Lines{"a", "b", ""}));
  EXPECT_EQ(split_env_lines("a\r"), Lines{"a\r"});

  struct Case {
    std::string line;
    bool kept;
  };
  // keep_env_line is false only for lines that define the key: surrounding spaces and a one-space
  // export prefix still match, while a longer key, a space before "=", two spaces after export, a
  // comment or export glued to the key do not.
  for (const Case& c : std::vector<Case>{{"A=1", false},
                                         {" export A=\"1\"", false},
                                         {"AB=1", true},
                                         {"A =1", true},
                                         {"export  A=1", true},
                                         {"# A=1", true},
                                         {"exportA=1", true}}) {
    EXPECT_EQ(keep_env_line(c.line, "A"), c.kept) << c.line;
  }
  // The line "export=1" defines a key named export rather than being read as an export prefix.
  EXPECT_FALSE(keep_env_line("export=1", "export")) << "a key named export";
  // Backslash and double quote each get a backslash in front: a\"b becomes a\\\"b.
  EXPECT_EQ(escape_env_value("a\\\"b"), "a\\\\\\\"b");
}

}  // namespace
}  // namespace brimvale::utils

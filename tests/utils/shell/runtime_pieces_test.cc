// The pure pieces of the command runners: paths, PATH, environment order and
// the texts of results.
#include <gtest/gtest.h>

#include "utils/shell/runtime.h"

namespace brimvale::utils {
namespace {

TEST(RuntimePieces, NodeRuntimeSitsBesideTheBundleFolder) {
  // The runtime path is the bundle folder's parent joined with node-runtime/linux-x64/bin/node; a
  // trailing slash is ignored and a relative folder gives a relative path, while "/" and "" give
  // none.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/opt/App/gateway-bundle", "/opt/App/node-runtime/linux-x64/bin/node"},
      {"/opt/App/gateway-bundle/", "/opt/App/node-runtime/linux-x64/bin/node"},
      {"/gateway-bundle", "/node-runtime/linux-x64/bin/node"},
      {"gateway-bundle", "node-runtime/linux-x64/bin/node"},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [dir, expected] : cases) EXPECT_EQ(node_path_for_bundle_dir(dir), expected) << dir;
}

TEST(RuntimePieces, ChildPathPutsRuntimeThenNpmThenClientAndNeverAnEmptyEntry) {
  struct Case {
    std::optional<std::string> runtime, npm;
    std::string client, expected;
  };
  // Present parts are joined with colons in the order runtime, npm, client, and empty client
  // segments are dropped: "::/x:" adds only "/x", and with nothing present the result is empty.
  const std::vector<Case> cases = {
      {"/rt", "/npm/bin", "/usr/bin:/bin", "/rt:/npm/bin:/usr/bin:/bin"},
      {"/rt", "/npm/bin", "", "/rt:/npm/bin"},
      {"/rt", std::nullopt, "/usr/bin", "/rt:/usr/bin"},
      {"/rt", "/npm/bin", "::/x:", "/rt:/npm/bin:/x"},
      {std::nullopt, std::nullopt, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cli_path_value(c.runtime, c.npm, c.client), c.expected) << c.client;
}

TEST(RuntimePieces, FixedVariablesFollowTheEnvFileEntries) {
  // Entries come back as an ordered list with duplicates kept, env file entries first and the
  // fixed ones after; set in order, the later PATH and token replace the file's values, as the
  // child shows in the runner test.
  const auto environment = cli_environment({{"PATH", "/evil"}, {"BRIMVALE_GATEWAY_TOKEN", "old"}, {"OTHER", "1"}},
                                           "tok", 19001, "/h/.brimvalecn", "/rt:/bin", "/h/.brimvalecn/npm-global");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"PATH", "/evil"},
      {"BRIMVALE_GATEWAY_TOKEN", "old"},
      {"OTHER", "1"},
      {"BRIMVALE_GATEWAY_TOKEN", "tok"},
      {"BRIMVALE_GATEWAY_PORT", "19001"},
      {"BRIMVALE_DESKTOP", "1"},
      {"BRIMVALE_STATE_DIR", "/h/.brimvalecn"},
      {"PATH", "/rt:/bin"},
      {"NPM_CONFIG_PREFIX", "/h/.brimvalecn/npm-global"},
  };
  EXPECT_EQ(environment, expected);
  // Without an npm folder PATH is the last entry and NPM_CONFIG_PREFIX is left out.
  EXPECT_EQ(cli_environment({}, "t", 1, "~/.brimvalecn", "/rt", std::nullopt).back().first, "PATH")
      << "no NPM_CONFIG_PREFIX without a home folder";
}

TEST(RuntimePieces, ResultTexts) {
  // Quotes and backslashes are escaped, newline and tab appear as \n and \t, and non-ASCII text is
  // kept.
  EXPECT_EQ(format_argument_list({"--version"}), R"(["--version"])");
  EXPECT_EQ(format_argument_list({"a \"b\"", "c\\d", "x\ny\t", "中"}), R"(["a \"b\"", "c\\d", "x\ny\t", "中"])");
  EXPECT_EQ(format_argument_list({}), "[]");

  // With stdout "out\n" and stderr "err\n" the result is out, a blank line and err; an empty
  // stdout leaves just the trimmed stderr.
  EXPECT_EQ(cli_failure_text("", "  boom \n"), "boom");
  EXPECT_EQ(cli_failure_text("out\n", "err\n"), "out\n\nerr");
  EXPECT_EQ(cli_failure_text("", ""), "");

  struct Case {
    std::string out, err, code, expected;
  };
  // Whitespace-only outputs count as empty, so the last two rows fall through to the exit code
  // text.
  for (const Case& c : std::vector<Case>{{" out ", " err\n", "Some(1)", "err"},
                                         {" out \n", " \n", "Some(1)", "out"},
                                         {"", "", "Some(2)", "Command failed with exit code: Some(2)"},
                                         {"\n", "\t", "None", "Command failed with exit code: None"}}) {
    EXPECT_EQ(script_failure_text(c.out, c.err, c.code), c.expected);
  }
}

TEST(RuntimePieces, CliCandidatesInOrder) {
  // Order is the state folder's npm-global bin, the home folder's .npm-global bin, then
  // /usr/local/bin and /usr/bin; a missing folder drops its candidate.
  EXPECT_EQ(cli_candidates("/h/.brimvalecn/npm-global", "/h"),
            (std::vector<std::string>{"/h/.brimvalecn/npm-global/bin/brimvale", "/h/.npm-global/bin/brimvale",
                                      "/usr/local/bin/brimvale", "/usr/bin/brimvale"}));
  EXPECT_EQ(cli_candidates(std::nullopt, std::nullopt),
            (std::vector<std::string>{"/usr/local/bin/brimvale", "/usr/bin/brimvale"}));
  // On Windows the state folder's npm-global gives a .cmd and a bare name first, then fixed and
  // per-user npm locations.
  EXPECT_EQ(windows_cli_candidates("C:\\Users\\u1\\.brimvalecn\\npm-global", "C:\\Users\\u1\\AppData\\Roaming",
                                   "C:\\Users\\u1"),
            (std::vector<std::string>{"C:\\Users\\u1\\.brimvalecn\\npm-global\\brimvale.cmd",
                                      "C:\\Users\\u1\\.brimvalecn\\npm-global\\brimvale",
                                      "C:\\nvm4w\\nodejs\\brimvale.cmd",
                                      "C:\\Users\\u1\\AppData\\Roaming\\npm\\brimvale.cmd",
                                      "C:\\Users\\u1\\AppData\\Roaming\\npm\\brimvale.cmd",
                                      "C:\\Program Files\\nodejs\\brimvale.cmd"}));
}

TEST(RuntimePieces, GatewayPortStartsAtDefaultAndFollowsTheSetter) {
  // The port starts at its default, and the setter changes it for every later caller in the
  // process.
  EXPECT_EQ(current_gateway_port(), 28789);
  set_current_gateway_port(19123);
  EXPECT_EQ(current_gateway_port(), 19123);
}

}  // namespace
}  // namespace brimvale::utils

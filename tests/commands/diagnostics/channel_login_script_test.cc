// The channel log-in's pieces: quoting, the plan of variables and PATH, and
// the scripts as reviewed golden texts.
#include "commands/diagnostics/channel_login.h"

#include <gtest/gtest.h>

#include "golden_file.h"
#include "support/log.h"

namespace brimvale::diagnostics {
namespace {

TEST(LoginQuoting, EachDialectKeepsEveryCharacter) {
  // POSIX: wrap in single quotes and turn each ' into '\'' so the shell expands nothing.
  // PowerShell: double each ' and also each typographic single quote (‘ ’ ‚ ‛), because PowerShell
  // treats those as quote marks too. Double typographic quotes, $ and backticks are left as they
  // are, and an empty value becomes ''.
  const std::tuple<std::string, std::string, std::string> rows[] = {
      {"plain", "'plain'", "'plain'"},
      {"O'Brien", R"('O'\''Brien')", "'O''Brien'"},
      {"$HOME \"x\" `y`", "'$HOME \"x\" `y`'", "'$HOME \"x\" `y`'"},
      {"‘a’ ‚b‛", "'‘a’ ‚b‛'", "'‘‘a’’ ‚‚b‛‛'"},
      {"“double”", "'“double”'", "'“double”'"},
      {"", "''", "''"},
  };
  for (const auto& [value, posix, powershell] : rows) {
    EXPECT_EQ(posix_single_quoted(value), posix) << value;
    EXPECT_EQ(powershell_single_quoted(value), powershell) << value;
  }
}

ChannelLoginInputs sample_inputs() {
  ChannelLoginInputs inputs;
  // BAD-NAME is not a valid variable name and is skipped with a warning. The env file's PATH does
  // not reach the plan's PATH or its variables.
  inputs.env_file = {{"OPENAI_API_KEY", "sk-'secret'"}, {"BAD-NAME", "x"}, {"PATH", "/from/env"}};
  inputs.token = "tok";
  inputs.port = 28750;
  inputs.state_dir = "/home/o'brien/.brimvalecn";
  inputs.npm_global_dir = "/home/o'brien/.brimvalecn/npm-global";
  inputs.npm_path_dir = "/home/o'brien/.brimvalecn/npm-global/bin";
  // The empty entries at both ends and in the middle must be dropped when the PATH is split.
  inputs.client_path = ":/usr/local/bin::/usr/bin:";
  return inputs;
}

// The command line to run, the runtime directory to put first on PATH, and the bundle directory
// exported as BRIMVALE_GATEWAY_BUNDLE_DIR.
const LoginCommandLine kBundled{{"/opt/o'brien app/node-runtime/linux-x64/bin/node",
                                 "/opt/o'brien app/gateway-bundle/brimvale.mjs"},
                                "/opt/o'brien app/node-runtime/linux-x64/bin",
                                "/opt/o'brien app/gateway-bundle"};

TEST(LoginPlan, VariablesInOrderSecretsMarkedAndPathWithoutEmptyEntries) {
  log::CaptureForTesting logs("warn");
  const ChannelLoginPlan plan = plan_channel_login(sample_inputs(), kBundled);
  // PATH order: the runtime bin, then the npm bin, then the client's own entries with the empty
  // ones removed. The "/from/env" entry is not among them.
  EXPECT_EQ(plan.path_entries,
            (std::vector<std::string>{"/opt/o'brien app/node-runtime/linux-x64/bin",
                                      "/home/o'brien/.brimvalecn/npm-global/bin", "/usr/local/bin", "/usr/bin"}));
  std::vector<std::string> names;
  std::vector<std::string> secrets;
  for (const auto& variable : plan.variables) {
    names.push_back(variable.name);
    if (variable.secret) secrets.push_back(variable.name);
  }
  // Env-file variables come first in file order, then the fixed variables. Only the env-file value
  // and the gateway token are marked secret, and secret_environment returns exactly those two.
  EXPECT_EQ(names, (std::vector<std::string>{"OPENAI_API_KEY", "BRIMVALE_GATEWAY_TOKEN", "BRIMVALE_DESKTOP",
                                             "BRIMVALE_NO_RESPAWN", "BRIMVALE_GATEWAY_PORT", "BRIMVALE_STATE_DIR",
                                             "NPM_CONFIG_PREFIX", "BRIMVALE_GATEWAY_BUNDLE_DIR"}));
  EXPECT_EQ(secrets, (std::vector<std::string>{"OPENAI_API_KEY", "BRIMVALE_GATEWAY_TOKEN"}));
  EXPECT_TRUE(logs.contains("[渠道登录] 跳过无效的变量名: BAD-NAME"));
  EXPECT_EQ(secret_environment(plan).size(), 2u);

  // An installed interface found by its bare name adds nothing to PATH.
  ChannelLoginInputs bare = sample_inputs();
  bare.npm_path_dir.reset();
  bare.npm_global_dir.reset();
  // With a bare command name, an empty runtime directory and no bundle or npm directories, nothing
  // is put before the client PATH, and NPM_CONFIG_PREFIX and the bundle variable are not added, so
  // the state dir is the last variable.
  const ChannelLoginPlan installed = plan_channel_login(bare, {{"brimvale"}, "", std::nullopt});
  EXPECT_EQ(installed.path_entries, (std::vector<std::string>{"/usr/local/bin", "/usr/bin"}));
  EXPECT_EQ(installed.variables.back().name, "BRIMVALE_STATE_DIR");
  EXPECT_EQ(installed.command, std::vector<std::string>{"brimvale"});
}

TEST(LoginScripts, MatchTheirGoldenTexts) {
  const ChannelLoginPlan plan = plan_channel_login(sample_inputs(), kBundled);
  // The golden text holds the full script, so any change to quoting, ordering or wording must be
  // reviewed there.
  testing::expect_golden_file("tests/commands/diagnostics/golden/whatsapp-login.sh", posix_login_script(plan));

  // The PowerShell form, built from a Windows plan.
  ChannelLoginPlan windows;
  // This plan is assembled field by field rather than by plan_channel_login. The typographic
  // apostrophe in the state dir exercises PowerShell's extra quote doubling.
  windows.path_entries = {"C:\\Program Files\\Brimvale\\node-runtime\\win-x64", "C:\\Users\\O'Brien\\.brimvalecn\\npm-global",
                          "C:\\Windows\\system32"};
  windows.variables = {{"OPENAI_API_KEY", "secret", true},
                       {"BRIMVALE_GATEWAY_TOKEN", "tok", true},
                       {"BRIMVALE_DESKTOP", "1"},
                       {"BRIMVALE_STATE_DIR", "C:\\Users\\O’Brien\\.brimvalecn"},
                       {"BRIMVALE_GATEWAY_BUNDLE_DIR", "C:\\Program Files\\Brimvale\\gateway-bundle"}};
  windows.command = {"C:\\Program Files\\Brimvale\\node-runtime\\win-x64\\node.exe",
                     "C:\\Program Files\\Brimvale\\gateway-bundle\\brimvale.mjs"};
  testing::expect_golden_file("tests/commands/diagnostics/golden/whatsapp-login.ps1", powershell_login_script(windows));
  // The UTF-8 byte order mark EF BB BF is prepended unchanged.
  EXPECT_EQ(with_byte_order_mark("x"), "\xEF\xBB\xBFx");
  // The outer PowerShell uses Start-Process to open a second PowerShell that runs the script file.
  // The path is wrapped in double quotes with its backslashes doubled, then single-quoted as the
  // -File argument, so its apostrophe is doubled as well.
  EXPECT_EQ(powershell_login_launch_arguments("C:\\Users\\O'Brien\\AppData\\Local\\Temp\\brimvale-whatsapp-login.ps1"),
            (std::vector<std::string>{
                "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                "Start-Process powershell.exe -ArgumentList '-NoProfile','-ExecutionPolicy','Bypass','-File',"
                "'\"C:\\\\Users\\\\O''Brien\\\\AppData\\\\Local\\\\Temp\\\\brimvale-whatsapp-login.ps1\"'"}));
}

}  // namespace
}  // namespace brimvale::diagnostics

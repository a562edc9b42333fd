// The session's environment as plain functions: PATH order and variables in
// the three package cases, the shims' bytes, the shell choice, and the
// Windows registry merge of the base environment.
#include "commands/terminal/terminal_environment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brimvale::terminal {
namespace {

// Returns the value of the first entry whose name matches exactly, case included, or nullopt when
// no entry has that name, so the tests can tell an absent variable from one set to "".
std::optional<std::string> variable(const EnvironmentList& list, const std::string& name) {
  for (const auto& [key, value] : list) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Every optional input is set here. client_path holds an empty entry and a trailing colon, so the
// expected PATH lists show empty entries dropped: "/usr/bin::/bin:" contributes only "/usr/bin"
// and "/bin".
TerminalEnvironmentInputs base_inputs() {
  TerminalEnvironmentInputs in;
  in.cols = 120;
  in.rows = 40;
  in.shim_dir = "/run/u/brimvale-desktop/brimvale-terminal";
  in.npm_global_dir = "/home/u/.brimvalecn/npm-global";
  in.npm_global_bin_dir = "/home/u/.brimvalecn/npm-global/bin";
  in.home = "/home/u";
  in.client_path = "/usr/bin::/bin:";
  in.token = "tok";
  in.port = 28790;
  in.state_dir = "/home/u/.brimvalecn";
  return in;
}

// Expected PATH order is runtime directory, package directory, shim directory, npm global bin,
// then the client entries. A shim and its internal variables are expected only when both the
// runtime and the entry script are present.
TEST(TerminalEnvironment, PathOrderInTheThreePackageCases) {
  struct Case {
    const char* name;
    std::optional<std::string> bundle_dir, node_path, entry_script;
    std::vector<std::string> expected_path;
    std::optional<std::string> working_dir;
    bool shim;
  };
  const std::string shim = "/run/u/brimvale-desktop/brimvale-terminal";
  const std::string npm_bin = "/home/u/.brimvalecn/npm-global/bin";
  // The runtime's directory, not the file, goes on PATH: "/opt/b/node-runtime/linux-x64/bin/node"
  // contributes "/opt/b/node-runtime/linux-x64/bin". The working directory is the package
  // directory when set, otherwise home.
  const Case cases[] = {
      {"runtime and entry script present", "/opt/b/gateway-bundle", "/opt/b/node-runtime/linux-x64/bin/node",
       "/opt/b/gateway-bundle/brimvale.mjs",
       {"/opt/b/node-runtime/linux-x64/bin", "/opt/b/gateway-bundle", shim, npm_bin, "/usr/bin", "/bin"},
       "/opt/b/gateway-bundle", true},
      {"package dir set but no runtime", "/opt/b/gateway-bundle", std::nullopt, std::nullopt,
       {"/opt/b/gateway-bundle", shim, npm_bin, "/usr/bin", "/bin"}, "/opt/b/gateway-bundle", false},
      {"runtime but no entry script", "/opt/b/gateway-bundle", "/opt/b/node-runtime/linux-x64/bin/node", std::nullopt,
       {"/opt/b/node-runtime/linux-x64/bin", "/opt/b/gateway-bundle", shim, npm_bin, "/usr/bin", "/bin"},
       "/opt/b/gateway-bundle", false},
      {"package dir unset", std::nullopt, std::nullopt, std::nullopt, {shim, npm_bin, "/usr/bin", "/bin"}, "/home/u",
       false},
  };
  // Each case starts from fresh base inputs, so one case's package fields cannot carry into the
  // next.
  for (const Case& c : cases) {
    TerminalEnvironmentInputs in = base_inputs();
    in.bundle_dir = c.bundle_dir;
    in.node_path = c.node_path;
    in.entry_script = c.entry_script;
    const TerminalEnvironmentPlan plan = plan_terminal_environment(in);
    EXPECT_EQ(plan.path_entries, c.expected_path) << c.name;
    EXPECT_EQ(plan.working_dir, c.working_dir) << c.name;
    EXPECT_EQ(plan.write_shim, c.shim) << c.name;
    // BRIMVALE_INTERNAL_NODE is checked only for presence; BRIMVALE_INTERNAL_ENTRY must equal the
    // entry script when the shim is written and be absent otherwise.
    EXPECT_EQ(variable(plan.variables, "BRIMVALE_INTERNAL_NODE").has_value(), c.shim) << c.name;
    EXPECT_EQ(variable(plan.variables, "BRIMVALE_INTERNAL_ENTRY"), c.shim ? c.entry_script : std::nullopt) << c.name;
  }
}

// With an empty client PATH and the shim, npm and home inputs unset, PATH has no entries, yet the
// plan must still emit it and keep the fixed variable order.
TEST(TerminalEnvironment, VariablesAndNoEmptyPathEntry) {
  TerminalEnvironmentInputs in = base_inputs();
  in.client_path = "";
  in.shim_dir.reset();
  in.npm_global_dir.reset();
  in.npm_global_bin_dir.reset();
  in.home.reset();
  const TerminalEnvironmentPlan plan = plan_terminal_environment(in);
  std::vector<std::string> names;
  for (const auto& entry : plan.variables) names.push_back(entry.first);
  // The whole name list is compared, so reordering, adding or dropping a variable fails here;
  // NPM_CONFIG_PREFIX is absent because npm_global_dir was reset.
  EXPECT_EQ(names, (std::vector<std::string>{"TERM", "FORCE_COLOR", "COLUMNS", "LINES", "PATH",
                                              "BRIMVALE_GATEWAY_TOKEN", "BRIMVALE_GATEWAY_PORT", "BRIMVALE_DESKTOP",
                                              "BRIMVALE_DESKTOP_TERMINAL", "BRIMVALE_STATE_DIR"}));
  // Nothing at all: an empty PATH, not ":" or a lone empty entry.
  EXPECT_EQ(variable(plan.variables, "PATH"), "");
  EXPECT_EQ(variable(plan.variables, "COLUMNS"), "120");
  EXPECT_EQ(variable(plan.variables, "LINES"), "40");
  EXPECT_EQ(variable(plan.variables, "TERM"), "xterm-256color");
  EXPECT_EQ(variable(plan.variables, "BRIMVALE_GATEWAY_PORT"), "28790");
  // Without a package directory or home, working_dir stays empty.
  EXPECT_FALSE(plan.working_dir);

  // The full inputs' "/usr/bin::/bin:" must not yield a doubled or trailing separator in the
  // joined PATH.
  const TerminalEnvironmentPlan full = plan_terminal_environment(base_inputs());
  EXPECT_EQ(variable(full.variables, "NPM_CONFIG_PREFIX"), "/home/u/.brimvalecn/npm-global");
  const std::string path = *variable(full.variables, "PATH");
  EXPECT_EQ(path.find("::"), std::string::npos);
  EXPECT_NE(path.back(), ':');
}

// apply_plan keeps the base order, overwrites a planned variable in place (PATH stays second),
// appends ones the base lacks (TERM last), and drops names listed in removed.
TEST(TerminalEnvironment, ApplyPlanKeepsOrderReplacesAndDropsStaleRuntimeVariables) {
  TerminalEnvironmentPlan plan;
  plan.variables = {{"PATH", "/new"}, {"TERM", "xterm-256color"}};
  plan.removed = {"BRIMVALE_INTERNAL_NODE"};
  const EnvironmentList base = {{"HOME", "/h"}, {"PATH", "/old"}, {"BRIMVALE_INTERNAL_NODE", "/stale"}};
  EXPECT_EQ(apply_plan(base, plan),
            (EnvironmentList{{"HOME", "/h"}, {"PATH", "/new"}, {"TERM", "xterm-256color"}}));
}

// Compared byte for byte: the Windows shim uses CRLF and %VAR% references, the POSIX one LF and
// exec, so the runtime takes over the sh process. The size of 87 pins the exact Windows length.
TEST(TerminalEnvironment, ShimBytes) {
  const std::string windows = windows_command_shim();
  EXPECT_EQ(windows.size(), 87u);
  EXPECT_EQ(windows,
            "@echo off\r\n\"%BRIMVALE_INTERNAL_NODE%\" --no-deprecation \"%BRIMVALE_INTERNAL_ENTRY%\" %*\r\n");
  EXPECT_EQ(posix_command_shim(),
            "#!/bin/sh\nexec \"$BRIMVALE_INTERNAL_NODE\" --no-deprecation \"$BRIMVALE_INTERNAL_ENTRY\" \"$@\"\n");
  // The rc file must source the user's own .bashrc and set a prompt of the working directory
  // followed by "> ".
  EXPECT_NE(bash_rc_contents().find(". \"$HOME/.bashrc\""), std::string::npos);
  EXPECT_NE(bash_rc_contents().find("PS1='\\w> '"), std::string::npos);
}

// With a path that does not exist, plain "bash" is chosen; an rc file puts --rcfile before -i, and
// without one only -i remains.
TEST(TerminalEnvironment, ShellChoice) {
  EXPECT_EQ(choose_shell("/nonexistent", std::string("/rc")).program, "bash");
  EXPECT_EQ(choose_shell("/nonexistent", std::string("/rc")).args,
            (std::vector<std::string>{"--rcfile", "/rc", "-i"}));
  EXPECT_EQ(choose_shell("/nonexistent", std::nullopt).args, (std::vector<std::string>{"-i"}));
}

TEST(TerminalEnvironment, WindowsPathJoinLeavesOutEmptyEntries) {
  // Empty entries vanish rather than leaving ";;" or a trailing ";".
  EXPECT_EQ(join_windows_path({"C:\\node", "", "C:\\shim", ""}), "C:\\node;C:\\shim");
}

// Names match case-insensitively; unknown names, a lone "%" and "%%" stay as written. In the last
// case "%NOPE%" is kept, and its closing percent then opens "%SystemRoot%", giving "%NOPE"
// followed by C:\Windows.
TEST(RegistryEnvironment, ExpansionAgainstTheClientEnvironment) {
  const EnvironmentList env = {{"SystemRoot", "C:\\Windows"}, {"USERPROFILE", "C:\\Users\\u"}};
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"%SYSTEMROOT%\\system32", "C:\\Windows\\system32"},
      {"%userprofile%;%SystemRoot%", "C:\\Users\\u;C:\\Windows"},
      {"%UNKNOWN%\\x", "%UNKNOWN%\\x"},
      {"50%", "50%"},
      {"%%", "%%"},
      {"%NOPE%SystemRoot%", "%NOPEC:\\Windows"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_environment_strings(c.text, env), c.expected) << c.text;
}

// Machine values are applied before user values, and a name already present is replaced at its
// position under the registry's spelling.
TEST(RegistryEnvironment, MergeRules) {
  using Kind = RegistryValue::Kind;
  const EnvironmentList process = {
      {"Path", "C:\\client"}, {"USERNAME", "alice"}, {"TEMP", "C:\\old-temp"}, {"SystemRoot", "C:\\Windows"}};
  const std::vector<RegistryValue> machine = {
      {"username", Kind::kString, "SYSTEM"},                     // never taken
      {"PATH", Kind::kExpandString, "%SystemRoot%\\system32"},   // replaces, expanded
      {"ComSpec", Kind::kString, std::string("cmd.exe\0\0", 9)},  // trailing NULs removed
      {"Blob", Kind::kOther, "\x01\x02"},                        // not text: skipped
  };
  const std::vector<RegistryValue> user = {
      {"Path", Kind::kString, "C:\\user-bin"},  // appended with ";"
      {"temp", Kind::kExpandString, "%USERPROFILE%\\tmp"},
      {"Multi", Kind::kMultiString, std::string("a\0b\0\0", 5)},
  };
  // Expected: USERNAME keeps "alice". PATH replaces Path and is expanded, then the user Path is
  // appended with ";". temp replaces TEMP but stays unexpanded, since the process list has no
  // USERPROFILE. ComSpec and Multi are appended with trailing NULs cut, and Blob is skipped.
  const EnvironmentList merged = merge_registry_environment(process, machine, user);
  EXPECT_EQ(merged, (EnvironmentList{{"PATH", "C:\\Windows\\system32;C:\\user-bin"},
                                     {"USERNAME", "alice"},
                                     {"temp", "%USERPROFILE%\\tmp"},
                                     {"SystemRoot", "C:\\Windows"},
                                     {"ComSpec", "cmd.exe"},
                                     {"Multi", std::string("a\0b", 3)}}));
  // A user Path with none present stands alone.
  EXPECT_EQ(merge_registry_environment({}, {}, {{"Path", Kind::kString, "C:\\u"}}),
            (EnvironmentList{{"Path", "C:\\u"}}));
}

}  // namespace
}  // namespace brimvale::terminal

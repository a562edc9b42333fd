// The installer's command line as the updater writes it for an EXE
// installer: mode switches, "/UPDATE", then "/ARGS" and the client's own
// arguments, which stay the client's whatever they look like.
#include "linux_package/installer_arguments.h"

#include <gtest/gtest.h>

namespace brimvale::linux_package {
namespace {

// One command line and what parse_installer_arguments must make of it; unknown holds the arguments
// it keeps aside.
struct Row {
  const char* name;
  std::vector<std::string> args;
  InstallMode mode;
  bool start_client;
  std::vector<std::string> client_args;
  std::vector<std::string> unknown;
};

TEST(InstallerArguments, ReadsTheUpdatersCommandLines) {
  // The rows cover each mode switch, an update with and without /ARGS, a manual run with no
  // arguments, client arguments that mimic switches or are empty, and a switch in the wrong case.
  const Row rows[] = {
      {"quiet update of a client started minimized", {"/S", "/R", "/UPDATE", "/ARGS", "--minimized"},
       InstallMode::kQuiet, true, {"--minimized"}, {}},
      {"passive update of a client without arguments", {"/P", "/R", "/UPDATE"}, InstallMode::kPassive, true, {}, {}},
      {"basic interface: an update still starts the client again", {"/UPDATE"}, InstallMode::kBasicUi, true, {}, {}},
      {"a manual install starts nothing", {}, InstallMode::kBasicUi, false, {}, {}},
      {"client arguments that look like switches stay the client's",
       {"/S", "/R", "/UPDATE", "/ARGS", "/S", "--help", "a b", ""}, InstallMode::kQuiet, true,
       {"/S", "--help", "a b", ""}, {}},
      {"an extra installer argument is kept aside", {"/P", "/R", "/UPDATE", "/D=/opt/x"}, InstallMode::kPassive, true,
       {}, {"/D=/opt/x"}},
      {"switches are case-sensitive", {"/s", "/UPDATE"}, InstallMode::kBasicUi, true, {}, {"/s"}},
  };
  for (const Row& row : rows) {
    // SCOPED_TRACE adds the row's name to every failure reported in this iteration.
    SCOPED_TRACE(row.name);
    const InstallRequest request = parse_installer_arguments(row.args);
    EXPECT_EQ(request.mode, row.mode);
    EXPECT_EQ(request.start_client(), row.start_client);
    EXPECT_EQ(request.client_args, row.client_args);
    EXPECT_EQ(request.unknown, row.unknown);
    // No row gives an expectation for progress reporting; it is expected for every mode but quiet.
    EXPECT_EQ(request.reports_progress(), row.mode != InstallMode::kQuiet);
  }
}

}  // namespace
}  // namespace brimvale::linux_package

// The Windows install scripts and wizard launchers, kept for the Windows
// build, held against reviewed golden texts.
#include "commands/installer/windows_scripts.h"

#include <gtest/gtest.h>

#include "golden_file.h"

namespace brimvale::installer {
namespace {

// Each script text must equal its checked-in file, so changing a script means changing the
// matching golden file too.
TEST(WindowsScripts, MatchTheirGoldenTexts) {
  testing::expect_golden_file("tests/commands/installer/golden/nodejs-install.ps1", windows_nodejs_install_script());
  testing::expect_golden_file("tests/commands/installer/golden/brimvale-install.ps1", windows_brimvale_install_script());
  testing::expect_golden_file("tests/commands/installer/golden/nodejs-wizard-launcher.ps1", windows_nodejs_wizard_launcher());
  testing::expect_golden_file("tests/commands/installer/golden/brimvale-wizard-launcher.ps1",
                              windows_brimvale_wizard_launcher());
}

// This is a plain substring search over each full text, so "iex" is rejected even inside a longer
// word, and "irm" only when followed by a space.
TEST(WindowsScripts, NothingDownloadedIsPipedIntoAShell) {
  for (const std::string& script : {windows_nodejs_install_script(), windows_brimvale_install_script(),
                                    windows_nodejs_wizard_launcher(), windows_brimvale_wizard_launcher()}) {
    EXPECT_EQ(script.find("iex"), std::string::npos) << script;
    EXPECT_EQ(script.find("Invoke-Expression"), std::string::npos) << script;
    EXPECT_EQ(script.find("irm "), std::string::npos) << script;
  }
}

}  // namespace
}  // namespace brimvale::installer

// The client's command table held against the 59 names the pages may call,
// and the name reports on a table of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "known_command_names.h"
#include "main/dispatch.h"

namespace brimvale::app {
namespace {

TEST(CommandNames, KnownNamesAreFiftyNineDistinctSnakeCaseNames) {
  const auto names = known_command_names();
  EXPECT_EQ(names.size(), 59u);
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
  for (const auto name : names) {
    EXPECT_GE(name.size(), CommandTable::kShortestName) << name;
    EXPECT_LE(name.size(), CommandTable::kLongestName) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos) << name;
  }
}

// Every page command is registered exactly once, and nothing else is.
TEST(CommandNames, TableRegistersEveryKnownNameOnce) {
  const auto registered = command_table().names();
  EXPECT_TRUE(unknown_command_names(command_table()).empty())
      << "registered but not a page command: " << ::testing::PrintToString(unknown_command_names(command_table()));
  EXPECT_TRUE(missing_command_names(command_table()).empty())
      << "not registered: " << ::testing::PrintToString(missing_command_names(command_table()));
  EXPECT_EQ(std::set<std::string_view>(registered.begin(), registered.end()).size(), registered.size())
      << "a name is registered twice";
}

TEST(CommandNames, MissingAndUnknownNamesAreReported) {
  const CommandTable table({{"get_config", {}, nullptr}, {"get_configs", {}, nullptr}});
  EXPECT_EQ(unknown_command_names(table), std::vector<std::string_view>{"get_configs"});
  const auto missing = missing_command_names(table);
  EXPECT_EQ(missing.size(), 58u);
  EXPECT_EQ(std::count(missing.begin(), missing.end(), "get_config"), 0);
}

}  // namespace
}  // namespace brimvale::app

// Golden files: a generated text held byte for byte against a file checked
// in beside the test. Run a test with UPDATE_GOLDEN_FILES=1 to rewrite the
// files from the code (then review the diff before committing it).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_environment.h"

namespace brimvale::testing {

// `relative` is below the source tree, e.g. "tests/commands/installer/golden/a.ps1".
inline void expect_golden_file(const std::string& relative, const std::string& text) {
  const std::filesystem::path file = source_dir() / relative;
  const char* update = std::getenv("UPDATE_GOLDEN_FILES");
  if (update != nullptr && std::string(update) == "1") {
    write_text_file(file, text);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(file)) << "missing golden file " << file;
  EXPECT_EQ(text, read_text_file(file)) << "differs from " << relative;
}

}  // namespace brimvale::testing

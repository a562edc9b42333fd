// What every test process gets before any test code runs: its own HOME,
// TMPDIR and XDG directories under one throwaway sandbox folder, and no
// BRIMVALE_* variables from the caller's environment.
#pragma once

#include <filesystem>
#include <string>

namespace brimvale::testing {

// The sandbox folder of this test process (removed when it ends, unless
// BRIMVALE_KEEP_TEST_DIRS is set).
const std::filesystem::path& sandbox_dir();
// $HOME inside the sandbox.
std::filesystem::path home_dir();
// The client's state directory, $HOME/.brimvalecn, spelled out here rather
// than taken from the code under test.
std::filesystem::path state_dir();
// The source tree and the build tree of the project.
std::filesystem::path source_dir();
std::filesystem::path build_dir();

// Writes `contents` to `path`, creating parent folders; for fixtures.
void write_text_file(const std::filesystem::path& path, const std::string& contents);
// The whole file, or "" when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);
// The permission bits of `path` (symlinks followed), or 0 when it is missing.
unsigned file_mode(const std::filesystem::path& path);

// Sets or unsets an environment variable for the rest of the process.
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

}  // namespace brimvale::testing

// tools/copy-package-dependencies.mjs, which `cmake --install` runs on the
// gateway package: a package that declares npm dependencies resolved from a
// node_modules folder above it (the repository's, here reached through a
// link beside the fixture) gets them and theirs copied into its installed
// copy, where Node.js then imports them without that folder; a dependency
// that cannot be found fails the install.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/posix/process.h"
#include "test_environment.h"

namespace brimvale::linux_package {
namespace {

namespace fs = std::filesystem;
using testing::write_text_file;

posix::CapturedOutput run_node(const std::vector<std::string>& args, const fs::path& working_dir) {
  posix::SpawnOptions options;
  options.program = BRIMVALE_NODE_PATH;
  options.args = args;
  options.working_dir = working_dir;
  auto ran = posix::run_and_capture(options);
  EXPECT_TRUE(ran.ok()) << ran.error();
  return ran.ok() ? std::move(*ran) : posix::CapturedOutput{};
}

posix::CapturedOutput copy_dependencies(const fs::path& package, const fs::path& node_modules) {
  return run_node({(testing::source_dir() / "tools" / "copy-package-dependencies.mjs").string(), package.string(),
                   node_modules.string()},
                  testing::sandbox_dir());
}

TEST(PackageDependencies, DeclaredPackagesAndTheirsTravelWithTheInstalledCopy) {
  // The source layout: <work>/node_modules above the package folder.
  const fs::path work = testing::sandbox_dir() / "work";
  fs::create_directories(work);
  fs::create_directory_symlink(testing::source_dir() / "node_modules", work / "node_modules");
  const fs::path package = work / "gateway-bundle";
  write_text_file(package / "package.json", R"({"name": "gateway", "type": "module", "dependencies": {"lit": "^3"}})");

  // The installed copy lies where no node_modules folder is above it.
  const fs::path installed = testing::sandbox_dir() / "installed" / "gateway-bundle";
  write_text_file(installed / "package.json", R"({"name": "gateway", "type": "module"})");
  write_text_file(installed / "probe.mjs", "import { LitElement } from 'lit';\nconsole.log(typeof LitElement);\n");
  const auto copied = copy_dependencies(package, installed / "node_modules");
  EXPECT_TRUE(copied.status.success()) << copied.stderr_bytes;
  for (const char* name : {"lit", "lit-html", "lit-element", "@lit/reactive-element"}) {
    EXPECT_TRUE(fs::exists(installed / "node_modules" / name / "package.json")) << name;
  }
  EXPECT_FALSE(fs::exists(installed / "node_modules" / "vite")) << "a package nobody declared was copied";

  const auto imported = run_node({"probe.mjs"}, installed);
  EXPECT_TRUE(imported.status.success()) << imported.stderr_bytes;
  EXPECT_EQ(imported.stdout_bytes, "function\n");
}

TEST(PackageDependencies, APackageWithoutDependenciesCopiesNothing_AMissingOneFails) {
  const fs::path plain = testing::sandbox_dir() / "plain";
  fs::create_directories(plain);
  const auto nothing = copy_dependencies(plain, testing::sandbox_dir() / "out" / "node_modules");
  EXPECT_TRUE(nothing.status.success()) << nothing.stderr_bytes;
  EXPECT_FALSE(fs::exists(testing::sandbox_dir() / "out"));

  const fs::path lacking = testing::sandbox_dir() / "lacking";
  write_text_file(lacking / "package.json", R"({"dependencies": {"no-such-package-here": "1"}})");
  const auto failed = copy_dependencies(lacking, testing::sandbox_dir() / "out2" / "node_modules");
  EXPECT_EQ(failed.status.code, 1);
  EXPECT_NE(failed.stderr_bytes.find("dependency no-such-package-here"), std::string::npos) << failed.stderr_bytes;
}

}  // namespace
}  // namespace brimvale::linux_package

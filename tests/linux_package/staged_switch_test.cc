// Switching staged copies in and back out with real files, both where the
// file system exchanges two names in one step and where it cannot
// (renameat2 answers EINVAL: NFS, CIFS, FAT), with a rename that fails where
// the test says: every piece put back is the old one, whole; an old piece
// that cannot be put back is kept and named; nothing of the user's beside
// the target is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux_package/package_install.h"
#include "package_tree.h"
#include "platform/posix/staged_copy.h"
#include "rename_faults.h"
#include "test_environment.h"

namespace brimvale::linux_package {
namespace {

namespace fs = std::filesystem;
namespace rename_faults = testing::rename_faults;
using testing::read_text_file;
using testing::write_text_file;

struct FileSystem {
  const char* name;
  bool exchanges;
};
constexpr FileSystem kFileSystems[] = {{"exchanging", true}, {"without RENAME_EXCHANGE", false}};

TEST(StagedSwitch, SwitchingBackPutsTheOldPieceBackWhole) {
  for (const FileSystem& file_system : kFileSystems) {
    for (const bool folder : {false, true}) {
      SCOPED_TRACE(std::string(file_system.name) + (folder ? ", a folder" : ", a file"));
      rename_faults::set_exchange_supported(file_system.exchanges);
      const fs::path dir = testing::sandbox_dir() / file_system.name / (folder ? "folder" : "file");
      const fs::path target = dir / "piece";
      const fs::path source = dir / "source";
      const auto file_of = [folder](const fs::path& piece) { return folder ? piece / "inside" / "file" : piece; };
      write_text_file(file_of(target), "old");
      write_text_file(file_of(source), "new");
      if (folder) write_text_file(target / "only in the old one", "old");
      write_text_file(dir / "piece.old", "the user's own");

      auto copy = posix::stage_copy(source, target);
      ASSERT_TRUE(copy.ok()) << copy.error();
      const Status switched = posix::switch_staged(*copy);
      ASSERT_TRUE(switched.ok()) << switched.error();
      EXPECT_EQ(read_text_file(file_of(target)), "new");
      const Status undone = posix::switch_back(*copy);
      ASSERT_TRUE(undone.ok()) << undone.error();

      EXPECT_EQ(read_text_file(file_of(target)), "old");
      if (folder) {
        EXPECT_EQ(read_text_file(target / "only in the old one"), "old");
      }
      EXPECT_EQ(read_text_file(file_of(copy->staged)), "new");
      posix::discard_staged(*copy);
      EXPECT_EQ(hidden_leftovers(dir), std::vector<std::string>());
      EXPECT_EQ(read_text_file(dir / "piece.old"), "the user's own");
    }
  }
}

struct Installation {
  InstallLayout tree;
  InstallLayout target;
  fs::path icon;
};

// Version 1 installed under `root`, a package of version 2 beside it.
Installation make_installation(const fs::path& root) {
  Installation installation{make_package_tree(root / "package" / "tree"), {root / "prefix", kAppId}, {}};
  const InstallLayout& target = installation.target;
  installation.icon = target.icons_dir() / "hicolor" / "32x32" / "apps" / (std::string(kAppId) + ".png");
  write_text_file(target.executable(), "old client");
  write_text_file(target.resource_dir() / "gateway-bundle" / "brimvale.mjs", "old gateway");
  write_text_file(target.resource_dir() / "gateway-bundle" / "only-in-the-old-one.mjs", "old");
  write_text_file(installation.icon, "old png 32");
  return installation;
}

// The executable is switched last: when it cannot be, the resource
// directory and the icons already switched go back, so client and gateway
// stay of one version. When the old resource directory cannot be put back
// either, it is not thrown away: it stays where it was parked, and the error
// says where.
TEST(StagedSwitch, AFailedSwitchPutsEveryPieceBackOrKeepsAndNamesIt) {
  for (const FileSystem& file_system : kFileSystems) {
    for (const bool put_back_fails : {false, true}) {
      SCOPED_TRACE(std::string(file_system.name) + (put_back_fails ? ", the gateway not put back" : ""));
      rename_faults::set_exchange_supported(file_system.exchanges);
      const fs::path root = testing::sandbox_dir() / file_system.name / (put_back_fails ? "kept" : "put back");
      const Installation installation = make_installation(root);
      const InstallLayout& target = installation.target;
      rename_faults::fail_rename_onto(target.executable(), 1);
      // The first rename onto it switches it in, the second back.
      if (put_back_fails) rename_faults::fail_rename_onto(target.resource_dir(), 2);

      const Status installed = install_package_tree(installation.tree, target);
      ASSERT_FALSE(installed.ok());
      const std::string& error = installed.error();
      EXPECT_EQ(error.rfind("安装文件失败 (" + target.executable().string() + "): ", 0), 0u) << error;
      EXPECT_EQ(read_text_file(target.executable()), "old client");
      EXPECT_EQ(read_text_file(installation.icon), "old png 32");
      EXPECT_FALSE(fs::exists(target.icons_dir() / "hicolor" / "256x256" / "apps" / (std::string(kAppId) + ".png")));

      fs::path old_gateway = target.resource_dir();
      if (put_back_fails) {
        const std::size_t reported = error.find("；恢复旧版本失败 (" + target.resource_dir().string() + "): ");
        ASSERT_NE(reported, std::string::npos) << error;
        const std::string kept_at = "，旧版本保留在 ";
        const std::size_t named = error.find(kept_at, reported);
        ASSERT_NE(named, std::string::npos) << error;
        old_gateway = error.substr(named + kept_at.size());
        EXPECT_EQ(old_gateway.parent_path(), target.resource_dir().parent_path()) << error;
      } else {
        EXPECT_EQ(error.find("恢复旧版本失败"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(target.resource_dir() / "node-runtime"));
        for (const fs::path& dir : {target.prefix / "bin", target.prefix / "lib", installation.icon.parent_path()}) {
          EXPECT_EQ(hidden_leftovers(dir), std::vector<std::string>()) << dir;
        }
      }
      EXPECT_EQ(read_text_file(old_gateway / "gateway-bundle" / "brimvale.mjs"), "old gateway");
      EXPECT_EQ(read_text_file(old_gateway / "gateway-bundle" / "only-in-the-old-one.mjs"), "old");
    }
  }
}

}  // namespace
}  // namespace brimvale::linux_package

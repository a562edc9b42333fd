// Installing a downloaded update against real files, real processes and a
// real ZIP: a leftover process (the gateway's script run by the private
// runtime through its link, as installed) is ended, the installer is a fixture script that
// reports its argument vector through a FIFO, and the client's end is a death
// test: exit code 0, the shell's clean-up, no answer to the page.
#include "commands/desktop_updater/install_update.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>

#include "commands/desktop_updater/update_state.h"
#include "fake_shell.h"
#include "gateway/spawn.h"
#include "gateway/stop.h"
#include "stand_in_gateway.h"
#include "supervisor_test_support.h"
#include "main/dispatch.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "shell/updater/updater.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::desktop_updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The shell's clean-up leaves a mark on stderr for the death test to see.
class MarkingShell : public testing::FakeShell {
 public:
  void clean_up_before_exit() override {
    std::fputs("shell clean-up ran\n", stderr);
    FakeShell::clean_up_before_exit();
  }
};

struct ZipEntry {
  std::string name;
  std::string contents;
  bool link = false;
};

std::string make_zip(const std::vector<ZipEntry>& entries) {
  const fs::path file = testing::sandbox_dir() / "made.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.contents.data(), entry.contents.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE);
    if (entry.link) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  zip_close(archive);
  return testing::read_text_file(file);
}

class InstallUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    const json settings = {{"endpoints", {"https://127.0.0.1/update/latest-windows.json"}},
                           {"pubkey", "unused"},
                           {"windows", {{"installMode", "passive"}, {"installerArgs", {"--extra", 5, "two words"}}}}};
    ASSERT_TRUE(updater::register_updater(app, settings, {}).ok());
    app.manage(state);
    fs::create_directories(prefix / "bin");
    fs::create_directories(environment.install_dir.value());
    testing::write_text_file(environment.executable, "client");
  }

  // The private runtime as installed: a link to the machine's Node.js, so
  // /proc/PID/exe of the gateway names the link's target, outside the folder.
  fs::path runtime() const {
    const fs::path link = *environment.install_dir / "node-runtime" / "linux-x64" / "bin" / "node";
    if (!fs::is_symlink(link)) {
      fs::create_directories(link.parent_path());
      fs::create_symlink(fs::canonical(BRIMVALE_NODE_PATH), link);
    }
    return link;
  }

  // A process that waits for ever: `program` with `args`, in `cwd`.
  posix::ChildProcess start(const std::string& program, std::vector<std::string> args,
                            std::optional<fs::path> cwd = std::nullopt) {
    posix::SpawnOptions options;
    options.program = program;
    options.args = std::move(args);
    options.working_dir = cwd;
    auto child = posix::spawn(options);
    EXPECT_TRUE(child.ok()) << child.error();
    return std::move(child).value();
  }

  // A gateway script at `script`, run by the runtime as the supervisor runs
  // it (options first).
  posix::ChildProcess start_script(const fs::path& script) {
    testing::write_text_file(script, "setInterval(() => {}, 1000);\n");
    return start(runtime().string(), {"--no-deprecation", script.string(), "gateway"});
  }

  // A leftover process of the installation: its gateway.
  posix::ChildProcess start_leftover() {
    return start_script(*environment.install_dir / "gateway-bundle" / "brimvale.mjs");
  }

  void keep(const std::string& url, const std::string& bytes) {
    auto guard = lock_updater_state(*state);
    guard->pending_update() = updater::UpdateRecord{.version = "0.3.3", .package_url = url};
    guard->downloaded_bytes() = bytes;
  }

  std::string install(const std::string& url, const std::string& bytes) {
    return install_downloaded_update(app, updater::UpdateRecord{.version = "0.3.3", .package_url = url}, bytes,
                                     environment);
  }

  fs::path working_dir() const { return fs::path(getenv("XDG_CACHE_HOME")) / "brimvale-desktop" / "brimvale-desktop-updater"; }

  std::shared_ptr<MarkingShell> fake = std::make_shared<MarkingShell>();
  shell::AppHandle app{fake};
  std::shared_ptr<DesktopUpdateState> state = std::make_shared<DesktopUpdateState>();
  fs::path prefix = testing::sandbox_dir() / "prefix";
  InstallEnvironment environment{.executable = prefix / "bin" / "brimvale-desktop",
                                 .install_dir = prefix / "lib" / "com.brimvale.desktop",
                                 .prefix = prefix,
                                 .client_args = {"--minimized", "a b"},
                                 .own_pid = getpid(),
                                 .leftover_wait = std::chrono::seconds(10)};
};

// An installer that reports what it was given through `fifo`.
std::string recording_installer(const fs::path& fifo) {
  return "#!/bin/sh\n"
         "{ for a in \"$@\"; do echo \"arg=$a\"; done\n"
         "  echo \"prefix=${BRIMVALE_INSTALL_PREFIX-unset}\"\n"
         "  echo \"tmpdir=$TMPDIR client tmpdir=$BRIMVALE_CLIENT_TMPDIR\"\n"
         "  echo \"mode=$(stat -c %a \"$0\")\"\n"
         "  echo \"own session=$(test \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ && echo yes)\"\n"
         "  echo \"cwd=$(pwd)\"\n"
         "  echo END; } > '" + fifo.string() + "'\n";
}

// The installer's report: read with the FIFO held open for writing too, so
// the wait is a poll with a limit and never an endless open.
std::vector<std::string> read_report(const fs::path& fifo) {
  const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  std::string text;
  char buffer[4096];
  while (text.find("END\n") == std::string::npos) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 20000) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST_F(InstallUpdate, TheInstallerStartsAndTheClientEndsWithoutAnswering) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const fs::path fifo = testing::sandbox_dir() / "report.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  app.manage(std::make_shared<InstallEnvironment>(environment));
  const std::string script = recording_installer(fifo);
  struct Row {
    std::string url;
    std::string bytes;
  };
  const Row rows[] = {
      {"https://h/brimvale-desktop-0.3.3.run", script},
      // A ZIP: the exe in a sub-folder wins over the msi at the top.
      {"https://h/update.zip", make_zip({{"setup.msi", "msi"}, {"bin/", ""}, {"bin/Setup.EXE", script}})},
  };
  for (const auto& row : rows) {
    keep(row.url, row.bytes);
    posix::ChildProcess leftover = start_leftover();
    EXPECT_EXIT(
        {
          shell::Invocation call;
          call.command = "desktop_install_update";
          call.reply = [](shell::Answer answer) {
            std::fprintf(stderr, "ANSWERED %s\n", answer.error.c_str());
            posix::exit_now(3);
          };
          app::dispatch_command(app, call);
          for (;;) ::pause();
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("shell clean-up ran"), ::testing::Not(::testing::HasSubstr("ANSWERED"))));

    const auto report = read_report(fifo);
    EXPECT_EQ(report, (std::vector<std::string>{"arg=/P", "arg=/R", "arg=/UPDATE", "arg=/ARGS", "arg=--minimized",
                                                "arg=a b", "arg=--extra", "arg=two words", "prefix=" + prefix.string(),
                                                "tmpdir=" + working_dir().string() + " client tmpdir=" + getenv("TMPDIR"),
                                                "mode=700", "own session=yes", "cwd=" + working_dir().string(), "END"}))
        << row.url;
    const auto ended = leftover.wait(std::chrono::seconds(20));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->signal, SIGKILL);
  }
}

TEST_F(InstallUpdate, EachFailureIsOneTextAndTheClientKeepsRunning) {
  const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  struct Row {
    std::string url;
    std::string bytes;
    std::string error_prefix;
  };
  const Row rows[] = {
      {"https://h/latest", "x", "无法识别 Windows 更新包格式: https://h/latest"},
      {"https://h/latest", compound, "无法安装 MSI 更新包: Windows Installer 在此平台不可用: " + working_dir().string()},
      {"https://h/setup.exe", "MZ not for this machine", "启动安装器失败: Exec format error (os error 8)"},
      {"https://h/u.zip", "not a zip", "解压更新包失败: Not a zip archive"},
      {"https://h/u.zip", make_zip({{"ok.txt", "x"}, {"../evil.exe", "x"}}), "解压更新包失败，拒绝不安全的条目: ../evil.exe"},
      {"https://h/u.zip", make_zip({{"/abs.exe", "x"}}), "解压更新包失败，拒绝不安全的条目: /abs.exe"},
      {"https://h/u.zip", make_zip({{"setup.exe", "/etc/passwd", true}}), "解压更新包失败，拒绝不安全的条目: setup.exe"},
      {"https://h/u.zip", make_zip({{"readme.txt", "x"}}),
       "ZIP 更新包中未找到可执行安装器: " + (working_dir() / "brimvale-update-0.3.3.zip").string()},
  };
  for (const auto& row : rows) {
    posix::ChildProcess leftover = start_leftover();
    const std::string error = install(row.url, row.bytes);
    EXPECT_EQ(error.rfind(row.error_prefix, 0), 0u) << row.url << ": " << error;
    // The clean-up came first, whatever failed after it.
    const auto ended = leftover.wait(std::chrono::seconds(20));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->signal, SIGKILL);
  }
  // A refused entry wrote nothing, inside the folder or beside it.
  EXPECT_FALSE(fs::exists(working_dir() / "evil.exe"));
  EXPECT_FALSE(fs::exists(working_dir() / "brimvale-update-0.3.3-unzipped" / "ok.txt"));
  EXPECT_EQ(fake->clean_ups(), 0);
}

TEST_F(InstallUpdate, ASharedDirectoryIsRefusedAndNothingIsEnded) {
  posix::ChildProcess leftover = start_leftover();
  environment.install_dir = testing::home_dir() / ".local" / "bin";
  EXPECT_EQ(install("https://h/u.run", "#!/bin/sh\n"),
            "升级前清理残留进程失败: 安装目录 " + environment.install_dir->string() + " 与其他程序共用，拒绝结束其中的进程");
  EXPECT_FALSE(leftover.try_wait().has_value());
  // The client's own pid is never ended, though it runs from there.
  environment.install_dir = prefix / "lib" / "com.brimvale.desktop";
  environment.own_pid = leftover.pid();
  EXPECT_EQ(install("https://h/latest", "x"), "无法识别 Windows 更新包格式: https://h/latest");
  EXPECT_FALSE(leftover.try_wait().has_value());
}

// The sweep ends what runs from the installation and nothing else that
// merely resembles it: the same runtime with a script elsewhere, or a shell
// working in the installation folder.
TEST_F(InstallUpdate, OnlyTheInstallationsOwnProcessesAreEnded) {
  posix::ChildProcess gateway = start_leftover();
  posix::ChildProcess other_script = start_script(testing::sandbox_dir() / "elsewhere" / "tool.mjs");
  posix::ChildProcess shell_there = start("/bin/sh", {"-c", "sleep 600; :"}, *environment.install_dir);
  EXPECT_EQ(install("https://h/latest", "x"), "无法识别 Windows 更新包格式: https://h/latest");
  const auto ended = gateway.wait(std::chrono::seconds(20));
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->signal, SIGKILL);
  EXPECT_FALSE(other_script.try_wait().has_value());
  EXPECT_FALSE(shell_there.try_wait().has_value());
  other_script.signal(SIGKILL);
  shell_there.signal_group(SIGKILL);
}

// A program the runtime is still starting shows no arguments yet: the
// kernel lets the spawning process go on before they are in place, and
// under load that lasts. The clean-up looks again rather than spare it. The
// runtime here is Python, which can take its arguments out of sight and put
// them back (as unprivileged checkpoint-restore may), standing in for such a
// start that lasts half a second.
constexpr const char* kArgumentsHiddenForAWhile = R"py(
import ctypes, sys, time
libc = ctypes.CDLL(None, use_errno=True)
libc.sbrk.restype = ctypes.c_void_p
fields = open("/proc/self/stat").read().rsplit(")", 1)[1].split()
field = lambda number: int(fields[number - 3])
class Map(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint64) for name in ("start_code", "end_code", "start_data", "end_data",
        "start_brk", "brk", "start_stack", "arg_start", "arg_end", "env_start", "env_end")] + [
        ("auxv", ctypes.c_void_p), ("auxv_size", ctypes.c_uint32), ("exe_fd", ctypes.c_uint32)]
def arguments_end(end):
    layout = Map(field(26), field(27), field(45), field(46), field(47), libc.sbrk(0), field(28), field(48), end,
                 field(50), field(51), None, 0, 0xffffffff)
    return libc.prctl(35, 14, ctypes.byref(layout), ctypes.sizeof(layout), 0) == 0  # PR_SET_MM, PR_SET_MM_MAP
shown = field(49)
hidden = arguments_end(field(48)) and open("/proc/self/cmdline", "rb").read() == b""
print("hidden" if hidden else "cannot hide", flush=True)
time.sleep(0.5)
arguments_end(shown)
time.sleep(600)
)py";

TEST_F(InstallUpdate, AProgramTheRuntimeIsStillStartingIsEndedOnceItShowsItsScript) {
  const fs::path link = *environment.install_dir / "node-runtime" / "linux-x64" / "bin" / "node";
  fs::create_directories(link.parent_path());
  fs::create_symlink(fs::canonical("/usr/bin/python3"), link);
  const fs::path script = *environment.install_dir / "gateway-bundle" / "starting.py";
  testing::write_text_file(script, kArgumentsHiddenForAWhile);
  posix::SpawnOptions options;
  options.program = link.string();
  options.args = {"-u", script.string(), "gateway"};
  options.stdout_target = posix::OutputTarget::pipe();
  auto started = posix::spawn(options);
  ASSERT_TRUE(started.ok()) << started.error();
  posix::ChildProcess starting = std::move(started).value();
  std::string said;
  char c = 0;
  while (::read(starting.stdout_fd(), &c, 1) == 1 && c != '\n') said += c;
  if (said != "hidden") {
    starting.signal(SIGKILL);
    starting.wait();
    GTEST_SKIP() << "this kernel lets no process hide its arguments: " << said;
  }

  EXPECT_EQ(install("https://h/latest", "x"), "无法识别 Windows 更新包格式: https://h/latest");
  const auto ended = starting.wait(std::chrono::seconds(20));
  if (!ended) starting.signal(SIGKILL);
  ASSERT_TRUE(ended.has_value()) << "spared while its arguments were out of sight";
  EXPECT_EQ(ended->signal, SIGKILL);
}

// The gateway the client supervises is stopped as quitting stops it (its
// record cleared, every wait cancelled) before anything is installed: the
// client started again after the update must not find and adopt the old
// one, serving from a folder the update replaced. When the install then
// fails, the page that asked has lost its gateway and its update card: the
// failure is logged and shown as a notification, and the gateway runs again
// with the window sent back to it.
TEST_F(InstallUpdate, TheGatewayStopsAsWhenQuittingAndRunsAgainWhenTheInstallFails) {
  const auto bundle = testing::use_stand_in_bundle();
  testing::write_text_file(testing::state_dir() / "brimvale.json", "{}");
  auto manager = std::make_shared<gateway::GatewayManager>(gateway::testing::timing_with_own_ports());
  app.manage(manager);
  const auto port = gateway::spawn_gateway(*manager);
  ASSERT_TRUE(port.ok()) << port.error();
  pid_t gateway_pid = 0;
  {
    std::lock_guard lock(manager->child_mutex);
    ASSERT_TRUE(manager->child.has_value());
    gateway_pid = manager->child->pid();
  }
  // Installed as the stand-in is laid out: the runtime's link beside the bundle.
  environment.install_dir = bundle.bundle_dir.parent_path();
  const auto generation = manager->generation.load();
  log::CaptureForTesting logs;

  const std::string error = "无法识别 Windows 更新包格式: https://h/latest";
  EXPECT_EQ(install("https://h/latest", "x"), error);
  EXPECT_GT(manager->generation.load(), generation);
  EXPECT_FALSE(posix::process_running(gateway_pid));

  const auto records = logs.records();
  const auto logged = std::find_if(records.begin(), records.end(), [&](const log::Record& record) {
    return record.message == "[Updater] 安装更新失败: " + error;
  });
  ASSERT_NE(logged, records.end());
  EXPECT_EQ(logged->level, log::Level::kError);
  const auto notifications = fake->notifications();
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(notifications[0].title, "更新安装失败");
  EXPECT_EQ(notifications[0].body, error);
  // Started again as the start command starts it: restarts no longer
  // suppressed, the window sent to the new gateway.
  EXPECT_FALSE(manager->suppress_restart.load());
  {
    std::lock_guard lock(manager->child_mutex);
    ASSERT_TRUE(manager->child.has_value());
    EXPECT_NE(manager->child->pid(), gateway_pid);
    EXPECT_TRUE(posix::process_running(manager->child->pid()));
  }
  EXPECT_EQ(fake->events_named("gateway-ready").size(), 1u);
  gateway::stop_gateway_process(*manager);
}

// A gateway the user had stopped stays stopped after a failed install, its
// restarts still suppressed.
TEST_F(InstallUpdate, AGatewayTheUserStoppedStaysStoppedWhenTheInstallFails) {
  testing::use_stand_in_bundle();
  auto manager = std::make_shared<gateway::GatewayManager>(gateway::testing::timing_with_own_ports());
  manager->suppress_restart.store(true);
  app.manage(manager);

  EXPECT_EQ(install("https://h/latest", "x"), "无法识别 Windows 更新包格式: https://h/latest");
  EXPECT_EQ(fake->notifications().size(), 1u);
  EXPECT_TRUE(manager->suppress_restart.load());
  std::lock_guard lock(manager->child_mutex);
  EXPECT_FALSE(manager->child.has_value());
  EXPECT_TRUE(fake->events_named("gateway-ready").empty());
}

// A prefix the installer could not write fails while the client still runs,
// before anything is stopped: the installer would fail after the client had
// ended, leaving nothing running.
TEST_F(InstallUpdate, APrefixThatCannotBeWrittenIsRefusedBeforeAnythingStops) {
  posix::ChildProcess leftover = start_leftover();
  fs::remove_all(prefix / "bin");
  testing::write_text_file(prefix / "bin", "a file where the folder should be");
  keep("https://h/u.run", "#!/bin/sh\n");
  app.manage(std::make_shared<InstallEnvironment>(environment));
  EXPECT_EQ(desktop_install_update(app).error,
            "无法写入安装目录 " + (prefix / "bin").string() + ": " + posix::os_error_text(ENOTDIR));
  EXPECT_FALSE(leftover.try_wait().has_value());
  EXPECT_EQ(fake->clean_ups(), 0);
  leftover.signal(SIGKILL);
}

TEST_F(InstallUpdate, TheCommandNeedsTheUpdateAndItsBytes) {
  app.manage(std::make_shared<InstallEnvironment>(environment));
  EXPECT_EQ(desktop_install_update(app).error, "更新信息缺失，请重新检查更新");
  keep("https://h/u.run", "#!/bin/sh\n");
  lock_updater_state(*state)->downloaded_bytes().reset();
  EXPECT_EQ(desktop_install_update(app).error, "更新包尚未下载完成，请先下载更新");
  try {
    auto guard = lock_updater_state(*state);
    throw std::runtime_error("failed inside the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(desktop_install_update(app).error, std::string(kUpdateStateBroken));
}

}  // namespace
}  // namespace brimvale::desktop_updater

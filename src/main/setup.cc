#include "main/setup.h"

#include <cstdlib>
#include <thread>

#include "commands/desktop_updater/update_state.h"
#include "commands/terminal/terminal.h"
#include "gateway/first_start.h"
#include "main/tray.h"
#include "pages/app_config.h"
#include "platform/posix/files.h"
#include "shell/updater/updater.h"
#include "support/log.h"
#include "support/utf8.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"

namespace brimvale::app {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = log::target::kMain;
constexpr std::string_view kBundleFolder = "gateway-bundle";
constexpr std::string_view kVerbatimPrefix = "\\\\?\\";

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// A package found in the working directory is used only when the folder,
// its runtime and its entry script may be trusted as this user's programs
// (posix::check_trusted_path); an empty folder is never.
Status trusted_fallback_bundle(const fs::path& dir) {
  if (dir.empty()) return make_error("当前目录未知");
  if (Status folder = posix::check_trusted_path(dir); !folder) return folder;
  const auto node = utils::node_path_for_bundle_dir(dir.string());
  if (!node) return make_error("找不到 Node.js 运行时: " + dir.string());
  if (Status runtime = posix::check_trusted_path(*node); !runtime) return runtime;
  for (const fs::path& entry : {dir / "brimvale.mjs", dir / "dist" / "entry.js"}) {
    if (entry_exists(entry)) return posix::check_trusted_path(entry);
  }
  return make_error("找不到 gateway 入口: " + dir.string());
}

}  // namespace

bool has_minimized_arg(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == "--minimized") return true;
  }
  return false;
}

GatewayBundleDir find_gateway_bundle_dir(const std::optional<fs::path>& resource_dir,
                                         const std::optional<fs::path>& executable_dir,
                                         const std::optional<fs::path>& working_dir) {
  GatewayBundleDir bundle;
  const auto note = [&bundle](log::Level level, std::string line) { bundle.search_log.emplace_back(level, line); };
  fs::path chosen;
  bool found = false;
  if (resource_dir) {
    const fs::path candidate = *resource_dir / kBundleFolder;
    if (entry_exists(candidate)) {
      note(log::Level::kInfo, "[Main] 生产模式 - gateway bundle 目录: " + candidate.string());
      chosen = candidate;
      found = true;
    } else {
      note(log::Level::kWarn, "[Main] gateway-bundle 目录不存在: " + candidate.string());
    }
  }
  if (!found && executable_dir && !executable_dir->empty()) {
    const fs::path candidate = *executable_dir / kBundleFolder;
    if (entry_exists(candidate)) {
      note(log::Level::kInfo, "[Main] 回退 - gateway bundle 目录: " + candidate.string());
      chosen = candidate;
      found = true;
    }
  }
  if (!found) {
    chosen = working_dir.value_or(fs::path());
    note(log::Level::kWarn, "[Main] 未找到 gateway bundle，使用当前目录: " + chosen.string());
    // The client may be started from any folder, another user's included:
    // the runtime found through it runs as this user.
    if (Status trusted = trusted_fallback_bundle(chosen); !trusted) {
      note(log::Level::kWarn, "[Main] 当前目录不可信，不使用其中的 gateway bundle: " + trusted.error());
      chosen = fs::path();
    }
  }
  // The variable holds text: bytes that are not UTF-8 become U+FFFD.
  bundle.text = utf8::decode_lossy(chosen.string());
  if (bundle.text.rfind(kVerbatimPrefix, 0) == 0) bundle.text.erase(0, kVerbatimPrefix.size());
  return bundle;
}

void publish_gateway_bundle_dir(const GatewayBundleDir& bundle) {
  setenv("BRIMVALE_GATEWAY_BUNDLE_DIR", bundle.text.c_str(), 1);
}

Status setup_app(const shell::AppHandle& app, const SetupOptions& options) {
  // 1. The self-update facility.
  updater::UpdaterOptions updater_options = options.updater;
  updater_options.current_version = std::string(pages::kAppVersion);
  const nlohmann::json updater_settings = options.updater_settings.value_or(pages::updater_settings());
  if (Status registered = updater::register_updater(app, updater_settings, std::move(updater_options)); !registered) {
    return registered;
  }

  // 2. The gateway package, published for every later child process before
  // the shell started; its search is reported here.
  for (const auto& [level, line] : options.gateway_bundle.search_log) log::at(level, kTarget, "{}", line);
  log::info(kTarget, "[Main] BRIMVALE_GATEWAY_BUNDLE_DIR = {}", options.gateway_bundle.text);

  // 3. The shared records; a second registration keeps the first.
  app.manage(std::make_shared<gateway::GatewayManager>(options.gateway_timing));
  app.manage(std::make_shared<terminal::TerminalState>());
  app.manage(std::make_shared<desktop_updater::DesktopUpdateState>());
  if (options.health_timing) app.manage(std::make_shared<gateway::HealthLoopTiming>(*options.health_timing));

  // 4. The tray.
  if (Status tray = build_tray(app); !tray) return tray;

  // 5. A start at log-in stays in the tray.
  if (has_minimized_arg(options.args)) (void)app.hide_window(shell::kMainWindow);

  // 6. A fresh installation starts with clean browsing data.
  if (!utils::path_exists(utils::config_file_path())) {
    log::info(kTarget, "[Main] 检测到全新安装（无 brimvale.json），清除 WebView2 缓存");
    (void)app.clear_browsing_data(shell::kMainWindow);
  }

  // 7. The health loop first, then the first start.
  if (options.start_gateway_threads) {
    std::thread(gateway::gateway_health_loop, app).detach();
    std::thread(gateway::initial_gateway_start, app).detach();
  }
  if (options.after_setup) options.after_setup(app);
  return {};
}

}  // namespace brimvale::app

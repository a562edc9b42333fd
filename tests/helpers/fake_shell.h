// FakeShell: a ShellBackend that records everything the client asks of the
// shell, for tests that run commands, the supervisor or the set-up hook
// without a window. Waits are signalled, never polled with sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.h"

namespace brimvale::testing {

class FakeShell : public shell::ShellBackend {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };
  struct Notification {
    std::string title;
    std::string body;
  };
  struct TrayItem {
    std::string text;
    bool enabled = false;
  };

  // A handle over a new FakeShell.
  static std::pair<shell::AppHandle, std::shared_ptr<FakeShell>> make();

  // --- what tests set up ---
  std::optional<std::string> folder_to_pick;  // pick_folder's answer
  bool fail_emit = false;                     // emit() reports a failure
  // While set, emit_with_answer() keeps the page's answers until
  // answer_held() gives them (a page whose emulator is busy).
  std::atomic<bool> hold_answers{false};
  bool fail_eval = false;                     // eval_script() is refused
  bool fail_autostart = false;
  std::optional<std::filesystem::path> resource_directory;

  // --- what tests read (copies, taken under the lock) ---
  std::vector<Event> events() const;
  std::vector<Event> events_named(const std::string& name) const;
  // Gives the answers kept while hold_answers is set, in the order kept.
  void answer_held();
  // The events whose answers are kept.
  std::vector<Event> events_held() const;
  std::vector<std::string> scripts() const;           // eval_script calls
  std::vector<std::string> window_calls() const;      // "show main", "focus main launch-id ID", ...
  std::vector<Notification> notifications() const;
  std::map<std::string, TrayItem> tray_items() const;
  std::optional<shell::TraySpec> tray() const;  // as built
  std::vector<std::string> opened_paths() const;
  std::vector<nlohmann::json> updater_registrations() const;
  bool autostart_enabled() const;
  int clean_ups() const;
  std::optional<int> exit_code() const;
  bool restart_requested() const;

  // Blocks until `predicate` holds (re-checked after every recorded call) or
  // `timeout` passes; answers whether it held.
  bool wait_until(const std::function<bool()>& predicate,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits for the `count`-th event of that name.
  bool wait_for_event(const std::string& name, std::size_t count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // --- ShellBackend ---
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  Status emit_with_answer(std::string_view event, const nlohmann::ordered_json& payload,
                          std::function<void()> on_answered) override;
  bool has_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status unminimize_window(std::string_view label) override;
  Status focus_window(std::string_view label, std::string_view launch_id) override;
  Status clear_browsing_data(std::string_view label) override;
  Status eval_script(std::string_view label, std::string_view script) override;
  std::optional<std::string> window_url(std::string_view label) override;
  Status build_tray(const shell::TraySpec& spec) override;
  Status set_tray_item_text(std::string_view id, std::string_view text) override;
  Status set_tray_item_enabled(std::string_view id, bool enabled) override;
  Status notify(std::string_view title, std::string_view body) override;
  Status autostart_enable() override;
  Status autostart_disable() override;
  Result<bool> autostart_is_enabled() override;
  std::optional<std::string> pick_folder(std::string_view title) override;
  Status open_path(std::string_view path_or_url) override;
  Status register_updater(const nlohmann::json& settings) override;
  std::optional<std::filesystem::path> resource_dir() override;
  void clean_up_before_exit() override;
  void request_exit(int code) override;
  void request_restart() override;

 private:
  template <typename F>
  auto record(F&& change) {
    std::lock_guard lock(mutex_);
    ++changes_;
    changed_.notify_all();
    return change();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t changes_ = 0;  // counts recorded calls, so no wake-up is missed
  std::vector<Event> events_;
  struct HeldAnswer {
    std::size_t event_index;
    std::function<void()> answer;
  };
  std::vector<HeldAnswer> held_answers_;
  std::vector<std::string> scripts_;
  std::vector<std::string> window_calls_;
  std::optional<std::string> window_url_;
  std::vector<Notification> notifications_;
  std::map<std::string, TrayItem> tray_;
  std::optional<shell::TraySpec> tray_spec_;
  std::vector<std::string> opened_;
  std::vector<nlohmann::json> updaters_;
  bool autostart_ = false;
  int clean_ups_ = 0;
  std::optional<int> exit_code_;
  bool restart_ = false;
};

}  // namespace brimvale::testing

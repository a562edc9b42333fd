// The application shell as the client's logic sees it. One small surface:
// managed records looked up by type, events to the pages, the window "main",
// the tray items, notifications, start at log-in, the folder picker, opening
// folders and links, updater registration and ending the process.
//
// AppHandle is a cheap copyable handle; every method may be called from any
// thread. The work is done by a ShellBackend: the GTK shell in production,
// FakeShell (tests/helpers) in tests. Records live in the handle's shared
// core, so registration and lookup behave the same with every backend.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "support/result.h"

namespace brimvale::shell {

using OrderedJson = nlohmann::ordered_json;

inline constexpr std::string_view kMainWindow = "main";

// The tray icon and its menu, top to bottom; an entry with an empty id is a
// separator.
struct TrayMenuEntry {
  std::string id;
  std::string text;
  bool enabled = true;
};
struct TraySpec {
  std::string tooltip;
  std::vector<TrayMenuEntry> entries;
};

// What the platform shell does for the client. Failures are error texts.
class ShellBackend {
 public:
  virtual ~ShellBackend() = default;

  // Sends `event` with `payload` to every page that listens for it.
  virtual Status emit(std::string_view event, const OrderedJson& payload) = 0;
  // Sends `event` as emit() does, and calls `on_answered` once the page has
  // dealt with it: its listeners have returned and the promises they
  // returned have settled, or no page listens, or the page that got it has
  // gone (a new page was loaded). A sender paces itself by these answers.
  // `on_answered` runs once when sending succeeds (unless the shell's loop
  // has ended first), on any thread, possibly before this returns; never
  // when sending fails.
  virtual Status emit_with_answer(std::string_view event, const OrderedJson& payload,
                                  std::function<void()> on_answered) {
    Status sent = emit(event, payload);
    if (sent.ok() && on_answered) on_answered();
    return sent;
  }

  // Windows addressed by label.
  virtual bool has_window(std::string_view label) = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  virtual Status unminimize_window(std::string_view label) = 0;
  // Raises and focuses the window. A non-empty `launch_id` (a start's
  // DESKTOP_STARTUP_ID or XDG_ACTIVATION_TOKEN) is applied with it, ending
  // that launch's feedback and letting the desktop raise the window.
  virtual Status focus_window(std::string_view label, std::string_view launch_id) = 0;
  virtual Status clear_browsing_data(std::string_view label) = 0;
  // Runs `script` in the window's page; ok when the page accepted it.
  virtual Status eval_script(std::string_view label, std::string_view script) = 0;
  // The window's current location, when it has one.
  virtual std::optional<std::string> window_url(std::string_view label) = 0;

  // Builds the tray icon (the application's icon) with its menu; clicks on
  // items reach the shell's tray hook with the item id.
  virtual Status build_tray(const TraySpec& spec) = 0;
  // Tray items by id ("status", "start", "stop", "restart", "open", "quit").
  virtual Status set_tray_item_text(std::string_view id, std::string_view text) = 0;
  virtual Status set_tray_item_enabled(std::string_view id, bool enabled) = 0;

  // A desktop notification.
  virtual Status notify(std::string_view title, std::string_view body) = 0;

  // Start at log-in (the entry carries "--minimized").
  virtual Status autostart_enable() = 0;
  virtual Status autostart_disable() = 0;
  virtual Result<bool> autostart_is_enabled() = 0;

  // A modal folder picker; none when the user cancels. Blocks the caller.
  virtual std::optional<std::string> pick_folder(std::string_view title) = 0;
  // Opens a folder or link in the system's default handler.
  virtual Status open_path(std::string_view path_or_url) = 0;

  // Registers the self-update facility with the updater settings.
  virtual Status register_updater(const nlohmann::json& settings) = 0;

  // The application's resource directory, when known.
  virtual std::optional<std::filesystem::path> resource_dir() = 0;

  // The shell's own clean-up before a direct end of the process; returns.
  virtual void clean_up_before_exit() = 0;
  // Ends the run loop; the exit event runs, then the process ends with `code`.
  virtual void request_exit(int code) = 0;
  // Ends the run loop and starts the program again.
  virtual void request_restart() = 0;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<ShellBackend> backend);

  // Managed records. manage() keeps the first record of a type and drops a
  // second one (answering false). state() is for records registered at
  // set-up; it answers nullptr only where a caller broke that contract.
  template <typename T>
  bool manage(std::shared_ptr<T> record) const {
    return manage_erased(std::type_index(typeid(T)), std::move(record));
  }
  template <typename T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(lookup_erased(std::type_index(typeid(T))));
  }
  // The optional lookup: none when no record of the type is registered.
  template <typename T>
  std::shared_ptr<T> try_state() const {
    return state<T>();
  }

  Status emit(std::string_view event, const OrderedJson& payload) const {
    return backend_->emit(event, payload);
  }
  Status emit_with_answer(std::string_view event, const OrderedJson& payload,
                          std::function<void()> on_answered) const {
    return backend_->emit_with_answer(event, payload, std::move(on_answered));
  }
  bool has_window(std::string_view label) const { return backend_->has_window(label); }
  Status show_window(std::string_view label) const { return backend_->show_window(label); }
  Status hide_window(std::string_view label) const { return backend_->hide_window(label); }
  Status unminimize_window(std::string_view label) const { return backend_->unminimize_window(label); }
  Status focus_window(std::string_view label, std::string_view launch_id = {}) const {
    return backend_->focus_window(label, launch_id);
  }
  Status clear_browsing_data(std::string_view label) const {
    return backend_->clear_browsing_data(label);
  }
  Status eval_script(std::string_view label, std::string_view script) const {
    return backend_->eval_script(label, script);
  }
  std::optional<std::string> window_url(std::string_view label) const {
    return backend_->window_url(label);
  }
  Status build_tray(const TraySpec& spec) const { return backend_->build_tray(spec); }
  Status set_tray_item_text(std::string_view id, std::string_view text) const {
    return backend_->set_tray_item_text(id, text);
  }
  Status set_tray_item_enabled(std::string_view id, bool enabled) const {
    return backend_->set_tray_item_enabled(id, enabled);
  }
  Status notify(std::string_view title, std::string_view body) const {
    return backend_->notify(title, body);
  }
  Status autostart_enable() const { return backend_->autostart_enable(); }
  Status autostart_disable() const { return backend_->autostart_disable(); }
  Result<bool> autostart_is_enabled() const { return backend_->autostart_is_enabled(); }
  std::optional<std::string> pick_folder(std::string_view title) const {
    return backend_->pick_folder(title);
  }
  Status open_path(std::string_view path_or_url) const { return backend_->open_path(path_or_url); }
  Status register_updater(const nlohmann::json& settings) const {
    return backend_->register_updater(settings);
  }
  std::optional<std::filesystem::path> resource_dir() const { return backend_->resource_dir(); }
  void clean_up_before_exit() const { backend_->clean_up_before_exit(); }
  void request_exit(int code) const { backend_->request_exit(code); }
  void request_restart() const { backend_->request_restart(); }

  ShellBackend& backend() const { return *backend_; }

 private:
  struct Records {
    std::mutex mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> by_type;
  };

  bool manage_erased(std::type_index type, std::shared_ptr<void> record) const;
  std::shared_ptr<void> lookup_erased(std::type_index type) const;

  std::shared_ptr<ShellBackend> backend_;
  std::shared_ptr<Records> records_;
};

}  // namespace brimvale::shell

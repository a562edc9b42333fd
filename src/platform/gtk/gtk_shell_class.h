// The shell's one object, shared by its parts: the window and the tray with
// the desktop services (gtk_shell_window.cc), the page bridge with its keys,
// calls and channels (gtk_shell_page_bridge.cc), the events to the page and
// the requests to end (gtk_shell_events.cc), and the run loop (gtk_shell.cc).
// Only this folder includes it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pages/app_config.h"
#include "pages/permission_grant.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/plugin_commands.h"
#include "platform/gtk/reload_limit.h"
#include "platform/gtk/tray_indicator.h"
#include "shell/app_handle.h"
#include "shell/ipc.h"
#include "support/result.h"

namespace brimvale::gtk::detail {

class GtkShell : public shell::ShellBackend,
                 public PluginHost,
                 public std::enable_shared_from_this<GtkShell> {
 public:
  using json = nlohmann::json;
  using OrderedJson = nlohmann::ordered_json;

  GtkShell(const pages::AppContext& context, const ShellHooks& hooks)
      : context_(context), hooks_(hooks), plugins_(registered_plugins()) {}

  void attach(shell::AppHandle app) { app_.emplace(std::move(app)); }
  const shell::AppHandle& app() const { return *app_; }

  // --- the window, the tray and the desktop services ---
  Status build_window();
  // Destroys the window with its web view and drops the web context, which
  // ends the web engine's helper processes (after the loop, before a restart).
  void release_window();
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
  Status register_updater(const json& settings) override;
  std::optional<std::filesystem::path> resource_dir() override;
  std::string window_title() override;
  const pages::AppConfig& app_config() const override;

  // --- events to the page, the tray's items and the end ---
  Status emit(std::string_view event, const OrderedJson& payload) override;
  Status emit_with_answer(std::string_view event, const OrderedJson& payload,
                          std::function<void()> on_answered) override;
  void deliver_event(const std::string& name, const std::string& payload_text) override;
  // Delivers to the current page's listeners; `on_answered` (may be empty)
  // runs on the main loop once the page's dispatch has settled, at once when
  // nothing listens, and when the page is replaced before it answered.
  void deliver_event_answered(const std::string& name, const std::string& payload_text,
                              std::function<void()> on_answered);
  void add_page_listener(const std::string& event) override;
  void remove_page_listener(const std::string& event) override;
  void activate_tray_item(std::string_view id);
  void clean_up_before_exit() override;
  void request_exit(int code) override;
  void request_restart() override;
  int exit_code() const { return exit_code_.load(); }
  bool restart_requested() const { return restart_.load(); }

 private:
  // --- the window ---
  static std::filesystem::path xdg_dir(const char* variable, const char* fallback);
  GdkPixbuf* icon_pixbuf() const;
  template <typename Op>
  Status window_op(std::string_view label, Op op);
  Status build_tray_on_main(const shell::TraySpec& spec);
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);

  // --- a web process that ended: the page is loaded again, a few times a
  // minute at most, then a page says the view stopped (gtk_shell_recovery.cc) ---
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data);
  void show_stopped_page(const std::string& url);

  // --- the page bridge ---
  class PageChannel;
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data);
  static std::shared_ptr<shell::EventChannel> open_page_channel(std::weak_ptr<GtkShell> shell, unsigned generation,
                                                                const json& argument);
  // Calls a page function with arguments passed as values, never pasted
  // into the script text. A non-zero `answer_number` names the entry of
  // `owed_answers_` that the call's end settles.
  void call_page_function(const char* body, std::initializer_list<std::pair<const char*, double>> numbers,
                          std::initializer_list<std::pair<const char*, std::string>> strings,
                          std::uint64_t answer_number = 0);
  static void on_page_function_done(GObject* view, GAsyncResult* result, gpointer data);
  // Runs (and forgets) every answer the current page still owes.
  void settle_owed_answers();
  void route(shell::Invocation call);
  // The bridge script with a fresh key replaces the one installed; the next
  // document loaded in the top frame carries that key.
  void install_bridge_for_next_page();

  const pages::AppContext& context_;
  const ShellHooks& hooks_;
  const pages::PluginRegistry plugins_;
  std::optional<shell::AppHandle> app_;
  std::mutex mutex_;
  json updater_settings_;
  std::atomic<int> exit_code_{0};
  std::atomic<bool> restart_{false};
  std::string window_label_;
  std::filesystem::path data_dir_;
  std::string start_url_;
  ReloadLimit reloads_;
  ReloadLimit stopped_page_shows_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  TrayIndicator tray_;
  WebKitUserContentManager* content_ = nullptr;
  // Main-thread state of the current page, and the key of the next one.
  std::string committed_uri_;
  std::string page_key_;
  std::string next_page_key_;
  std::map<std::string, int> listeners_;
  // The last payload of each event a page that listens late still needs.
  std::map<std::string, std::string> kept_events_;
  // Events delivered to the current page whose dispatch has not settled yet,
  // by delivery number: what to run once it has (or once the page is gone).
  std::map<std::uint64_t, std::function<void()>> owed_answers_;
  std::uint64_t last_answer_number_ = 0;
  // Written on the main thread; page channels read it from workers.
  std::atomic<unsigned> page_generation_{0};
};

}  // namespace brimvale::gtk::detail

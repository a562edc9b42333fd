#include "platform/gtk/gtk_shell.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sodium.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "pages/asset_serving.h"
#include "pages/permission_grant.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/display_loss.h"
#include "platform/gtk/launch_activation.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/notifications.h"
#include "platform/gtk/own_scheme.h"
#include "platform/gtk/plugin_commands.h"
#include "platform/gtk/tray_indicator.h"
#include "platform/posix/desktop_integration.h"
#include "platform/posix/files.h"
#include "support/debug_text.h"
#include "support/json_file.h"
#include "support/log.h"
#include "support/redact.h"
#include "support/utf8.h"

namespace brimvale::gtk {
namespace {

using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kTarget = log::target::kMain;


std::string random_key() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

// A reply handle kept until the command answers; used on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply(webkit_script_message_reply_ref(reply)), context(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  void send(const std::string& answer_json) {
    JSCValue* value = jsc_value_new_string(context, answer_json.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

 private:
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// A text member of a page's message, or `fallback` when it is absent or not
// a string: any frame may post anything, and nothing it posts may end the
// client.
std::string text_member(const json& message, const char* name, std::string fallback) {
  if (!message.is_object()) return fallback;
  const auto found = message.find(name);
  return found != message.end() && found->is_string() ? found->get<std::string>() : fallback;
}

std::string answer_json(const shell::Answer& answer) {
  OrderedJson reply = OrderedJson::object();
  reply["ok"] = answer.ok;
  if (answer.ok) reply["value"] = answer.value;
  else reply["error"] = answer.error;
  return reply.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

class GtkShell : public shell::ShellBackend,
                 public PluginHost,
                 public std::enable_shared_from_this<GtkShell> {
 public:
  GtkShell(const pages::AppContext& context, const ShellHooks& hooks)
      : context_(context), hooks_(hooks), plugins_(registered_plugins()) {}

  void attach(shell::AppHandle app) { app_.emplace(std::move(app)); }
  const shell::AppHandle& app() const { return *app_; }

  // --- building the window ---
  Status build_window() {
    const pages::WindowConfig& window_config = context_.config.windows.front();
    window_label_ = window_config.label;
    data_dir_ = xdg_dir("XDG_DATA_HOME", ".local/share") / context_.config.identifier;
    const auto cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") / context_.config.identifier;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (data_dir_ / "webview").c_str(), "base-cache-directory",
        (cache_dir / "webview").c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    register_own_scheme(web_context_, context_);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    content_ = content;  // the view keeps it alive
    install_bridge_for_next_page();
    const std::string signal = "script-message-with-reply-received::" + std::string(kMessageHandler);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkShell::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(kMessageHandler).c_str(), nullptr);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, window_config.devtools);
    // A page restored from the back-forward cache would come back with a key
    // that is no longer valid; every page is loaded afresh instead.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), window_config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(window_config.width),
                                static_cast<int>(window_config.height));
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(window_config.min_width);
    geometry.min_height = static_cast<int>(window_config.min_height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (window_config.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    if (GdkPixbuf* icon = icon_pixbuf()) {
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
      g_object_unref(icon);
    }
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);

    std::string start_url = window_config.url;
    if (start_url.find("://") == std::string::npos) {
      start_url = std::string(pages::kAppScheme) + "://" + std::string(pages::kAppHost) + start_url;
    }
    webkit_web_view_load_uri(view_, start_url.c_str());
    return {};
  }

  // --- ShellBackend ---
  Status emit(std::string_view event, const OrderedJson& payload) override {
    const std::string name(event);
    const std::string text = payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    post_to_main([self = shared_from_this(), name, text] { self->deliver_event(name, text); });
    return {};
  }

  bool has_window(std::string_view label) override { return label == window_label_ && window_ != nullptr; }

  Status show_window(std::string_view label) override {
    return window_op(label, [](GtkWidget* w) { gtk_widget_show(w); });
  }
  Status hide_window(std::string_view label) override {
    return window_op(label, [](GtkWidget* w) { gtk_widget_hide(w); });
  }
  Status unminimize_window(std::string_view label) override {
    return window_op(label, [](GtkWidget* w) { gtk_window_deiconify(GTK_WINDOW(w)); });
  }
  Status focus_window(std::string_view label, std::string_view launch_id) override {
    return window_op(label, [launch_id = std::string(launch_id)](GtkWidget* w) {
      present_for_launch(GTK_WINDOW(w), launch_id);
    });
  }
  Status clear_browsing_data(std::string_view label) override {
    if (!has_window(label)) return make_error("window not found");
    run_on_main([this] {
      WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(web_context_);
      webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
    });
    return {};
  }

  Status eval_script(std::string_view label, std::string_view script) override {
    if (!has_window(label)) return make_error("window not found");
    post_to_main([self = shared_from_this(), text = std::string(script)] {
      webkit_web_view_evaluate_javascript(self->view_, text.c_str(), static_cast<gssize>(text.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
    return {};
  }

  std::optional<std::string> window_url(std::string_view label) override {
    if (!has_window(label)) return std::nullopt;
    std::optional<std::string> url;
    run_on_main([&] {
      if (const char* uri = webkit_web_view_get_uri(view_)) url = uri;
    });
    return url;
  }

  Status build_tray(const shell::TraySpec& spec) override {
    Status status;
    run_on_main([&] { status = build_tray_on_main(spec); });
    return status;
  }

  Status set_tray_item_text(std::string_view id, std::string_view text) override {
    log::debug(kTarget, "[Tray] {} = {}", id, text);
    post_to_main([self = shared_from_this(), id = std::string(id), text = std::string(text)] {
      self->tray_.set_text(id, text);
    });
    return {};
  }

  Status set_tray_item_enabled(std::string_view id, bool enabled) override {
    log::debug(kTarget, "[Tray] {} enabled = {}", id, enabled);
    post_to_main([self = shared_from_this(), id = std::string(id), enabled] {
      self->tray_.set_enabled(id, enabled);
    });
    return {};
  }

  Status notify(std::string_view title, std::string_view body) override {
    show_notification_in_background(context_.config.product_name, std::string(title), std::string(body));
    return {};
  }

  Status autostart_enable() override {
    auto executable = posix::current_executable_path();
    if (!executable) return make_error(executable.error());
    return posix::enable_autostart(*executable);
  }
  Status autostart_disable() override { return posix::disable_autostart(); }
  Result<bool> autostart_is_enabled() override { return posix::autostart_enabled(); }

  std::optional<std::string> pick_folder(std::string_view title) override {
    std::optional<std::string> picked;
    run_on_main([&] {
      GtkWidget* dialog = gtk_file_chooser_dialog_new(std::string(title).c_str(), GTK_WINDOW(window_),
                                                      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消",
                                                      GTK_RESPONSE_CANCEL, "选择", GTK_RESPONSE_ACCEPT, nullptr);
      if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
          picked = folder;
          g_free(folder);
        }
      }
      gtk_widget_destroy(dialog);
    });
    return picked;
  }

  Status open_path(std::string_view path_or_url) override {
    auto opened = posix::open_with_default_handler(path_or_url);
    if (!opened) return make_error(opened.error());
    return {};  // the dropped child is reaped by the process layer
  }

  Status register_updater(const json& settings) override {
    std::lock_guard lock(mutex_);
    updater_settings_ = settings;
    return {};
  }

  std::optional<std::filesystem::path> resource_dir() override {
    // Installed layout: <prefix>/bin/<exe> with resources in <prefix>/lib/<identifier>.
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    const std::filesystem::path exe(std::string(buffer, static_cast<std::size_t>(n)));
    const auto dir = exe.parent_path().parent_path() / "lib" / context_.config.identifier;
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
    return std::nullopt;
  }

  void clean_up_before_exit() override {
    if (hooks_.on_clean_up) hooks_.on_clean_up(app());
  }

  void request_exit(int code) override {
    exit_code_.store(code);
    post_to_main([] { gtk_main_quit(); });
  }

  void request_restart() override {
    restart_.store(true);
    request_exit(0);
  }

  int exit_code() const { return exit_code_.load(); }
  bool restart_requested() const { return restart_.load(); }

 private:
  static std::filesystem::path xdg_dir(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value) return value;
    return posix::home_directory().value_or("/tmp") / fallback;
  }

  GdkPixbuf* icon_pixbuf() const {
    const pages::WindowIcon& icon = context_.default_window_icon;
    if (icon.rgba.empty()) return nullptr;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
    g_bytes_unref(bytes);
    return pixbuf;
  }

  template <typename Op>
  Status window_op(std::string_view label, Op op) {
    if (!has_window(label)) return make_error("window not found");
    post_to_main([self = shared_from_this(), op] { op(self->window_); });
    return {};
  }

  Status build_tray_on_main(const shell::TraySpec& spec) {
    GdkPixbuf* icon = icon_pixbuf();
    const Status built = tray_.build(context_.config.identifier, spec, icon,
                                     [this](std::string_view id) { activate_tray_item(id); });
    if (icon) g_object_unref(icon);
    return built;
  }

 public:
  // On the main thread, as a click on the item would.
  // A GLib callback: nothing may unwind into the loop (a thread that cannot
  // be started throws).
  void activate_tray_item(std::string_view id) {
    if (!hooks_.on_tray_item) return;
    try {
      hooks_.on_tray_item(app(), id);
    } catch (const std::exception& e) {
      log::error(kTarget, "[Tray] 菜单项 {} 处理失败: {}", id, e.what());
    }
  }

 private:

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_widget_hide(widget);  // closing only hides; the tray keeps the client
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool allowed = uri && self->hooks_.allow_navigation && self->hooks_.allow_navigation(uri);
    if (!allowed || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
      // Lets tests and the start-up benchmark see when a page is on screen.
      const char* uri = webkit_web_view_get_uri(view);
      log::debug(kTarget, "[Navigation] 加载完成: {}", redact::text(uri ? uri : ""));
      return;
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // A new document: its listeners and channels are gone with the old one,
    // and so is the old page's key. The committed page was given the key of
    // the script installed before it began; the next page gets a new one.
    self->committed_uri_ = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
    self->listeners_.clear();
    ++self->page_generation_;
    self->page_key_ = std::exchange(self->next_page_key_, "");
    self->install_bridge_for_next_page();
    log::debug(kTarget, "[Navigation] 页面: {}", redact::text(self->committed_uri_));
  }


  // A call from the page: {key, cmd, args (JSON text), bytes}.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    char* text = jsc_value_to_json(value, 0);
    const auto message = json::parse(text ? text : "null", nullptr, false);
    g_free(text);
    const std::string key = text_member(message, "key", "");
    // Judged by the page committed now, not the one that posted: a call that
    // an earlier page posted is dropped.
    if (self->page_key_.empty() || key != self->page_key_) {
      // Dropped unanswered, as a call without the page's key must be.
      // The expected key stays out of the stream (it is the pages' secret); the
      // received one is quoted and cut, since any frame can put text there.
      const std::string line = "invalid invoke key: expected " + std::string(redact::kMask) + ", received " +
                               debug_text::debug_quote(utf8::cut_at_boundary(utf8::decode_lossy(key), 64)) + "\n";
      (void)!::write(STDERR_FILENO, line.data(), line.size());
      return FALSE;
    }
    // The last holder may be a worker (the call's task ends after its answer
    // was sent), but WebKit objects are released on the main loop only.
    auto pending = std::shared_ptr<PendingReply>(new PendingReply(reply, jsc_value_get_context(value)),
                                                 [](PendingReply* held) {
                                                   if (on_main_thread()) {
                                                     delete held;
                                                   } else {
                                                     post_to_main([held] { delete held; });
                                                   }
                                                 });
    shell::Invocation call;
    call.command = text_member(message, "cmd", "");
    call.arguments_json = text_member(message, "args", "{}");
    const auto bytes = message.find("bytes");
    call.bytes_payload = bytes != message.end() && bytes->is_boolean() && bytes->get<bool>();
    const unsigned generation = self->page_generation_;
    call.reply = [pending, self_weak = self->weak_from_this(), generation](shell::Answer answer) {
      post_to_main([pending, answer = std::move(answer), self_weak, generation] {
        auto self = self_weak.lock();
        if (!self || self->page_generation_ != generation) return;  // the page is gone
        pending->send(answer_json(answer));
      });
    };
    call.open_channel = [self_weak = self->weak_from_this(), generation](const json& argument)
        -> std::shared_ptr<shell::EventChannel> { return open_page_channel(self_weak, generation, argument); };
    self->route(std::move(call));
    return TRUE;
  }

  class PageChannel : public shell::EventChannel {
   public:
    PageChannel(std::weak_ptr<GtkShell> shell, unsigned generation, long long id)
        : shell_(std::move(shell)), generation_(generation), id_(id) {}
    Status send(const OrderedJson& message) override {
      auto shell = shell_.lock();
      if (!shell || shell->page_generation_ != generation_) return make_error("channel closed");
      const std::string text = message.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
      post_to_main([weak = shell_, generation = generation_, id = id_, text] {
        auto self = weak.lock();
        if (!self || self->page_generation_ != generation) return;
        self->call_page_function("return window.__BRIMVALE_INTERNALS__.channelMessage(id, message);",
                                 {{"id", static_cast<double>(id)}}, {{"message", text}});
      });
      return {};
    }

   private:
    std::weak_ptr<GtkShell> shell_;
    unsigned generation_;
    long long id_;
  };

  static std::shared_ptr<shell::EventChannel> open_page_channel(std::weak_ptr<GtkShell> shell, unsigned generation,
                                                                const json& argument) {
    static constexpr std::string_view kPrefix = "__CHANNEL__:";
    if (!argument.is_string()) return nullptr;
    const std::string& text = argument.get_ref<const std::string&>();
    if (text.rfind(kPrefix, 0) != 0) return nullptr;
    const std::string digits = text.substr(kPrefix.size());
    if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return nullptr;
    }
    return std::make_shared<PageChannel>(std::move(shell), generation, std::stoll(digits));
  }

  // Calls a page function with arguments passed as values, never pasted
  // into the script text.
  void call_page_function(const char* body, std::initializer_list<std::pair<const char*, double>> numbers,
                          std::initializer_list<std::pair<const char*, std::string>> strings) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, number] : numbers) g_variant_builder_add(&builder, "{sv}", name, g_variant_new_double(number));
    for (const auto& [name, text] : strings) {
      g_variant_builder_add(&builder, "{sv}", name, g_variant_new_string(text.c_str()));
    }
    webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_builder_end(&builder), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }

  void deliver_event(const std::string& name, const std::string& payload_text) override {
    const auto found = listeners_.find(name);
    if (found == listeners_.end() || found->second == 0) return;
    call_page_function("return window.__BRIMVALE_INTERNALS__.dispatchEvent(event, payload);", {},
                       {{"event", name}, {"payload", payload_text}});
  }

  void route(shell::Invocation call) {
    const std::uint16_t port = hooks_.gateway_port ? hooks_.gateway_port() : 0;
    const pages::CallSite site{window_label_, window_label_, committed_uri_};
    auto routed = pages::route_page_call(*context_.permissions, call.command, site, plugins_,
                                         port ? std::optional<std::uint16_t>(port) : std::nullopt);
    if (!routed) {
      call.reply(shell::Answer::failure(routed.error()));
      return;
    }
    if (routed->own_command) {
      if (!hooks_.dispatch || !hooks_.dispatch(app(), call)) {
        call.reply(shell::Answer::failure("Command " + call.command + " not found"));
      }
      return;
    }
    // Plugin commands run here on the main loop; an argument of an odd type
    // is answered as an error, never an exception that ends the client.
    call.reply(run_plugin_command(*this, routed->plugin, routed->command, call.arguments_json));
  }

  // --- PluginHost ---
  void add_page_listener(const std::string& event) override { ++listeners_[event]; }
  void remove_page_listener(const std::string& event) override {
    auto found = listeners_.find(event);
    if (found != listeners_.end() && found->second > 0) --found->second;
  }
  std::string window_title() override {
    const char* title = gtk_window_get_title(GTK_WINDOW(window_));
    return title ? title : "";
  }
  const pages::AppConfig& app_config() const override { return context_.config; }

  // The bridge script with a fresh key replaces the one installed; the next
  // document loaded in the top frame carries that key.
  void install_bridge_for_next_page() {
    next_page_key_ = random_key();
    const std::string script = bridge_script(next_page_key_);
    WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_remove_all_scripts(content_);
    webkit_user_content_manager_add_script(content_, bridge);
    webkit_user_script_unref(bridge);
  }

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
  // Written on the main thread; page channels read it from workers.
  std::atomic<unsigned> page_generation_{0};
};

std::shared_ptr<GtkShell> current_shell;
std::mutex current_shell_mutex;

std::shared_ptr<GtkShell> shell_instance() {
  std::lock_guard lock(current_shell_mutex);
  return current_shell;
}

}  // namespace

int run_application(const pages::AppContext& context, const ShellHooks& hooks, int argc, char** argv) {
  mark_main_thread();
  if (sodium_init() < 0) {
    const std::string line = "Failed to setup app: random generator unavailable\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return 101;
  }
  auto shell = std::make_shared<GtkShell>(context, hooks);
  shell::AppHandle app(shell);
  shell->attach(app);
  if (hooks.before_start) hooks.before_start(app);
  // The program's name and class (X11 WM_CLASS, the Wayland application id)
  // are the application identifier, as the menu entry's StartupWMClass and
  // icon name: the desktop matches the window to its launcher by them.
  // gtk_init sets a capitalised class of its own, so the class comes after.
  g_set_prgname(context.config.identifier.c_str());
  gtk_init(&argc, &argv);
  gdk_set_program_class(context.config.identifier.c_str());
  {
    std::lock_guard lock(current_shell_mutex);
    current_shell = shell;
  }
  // The exit event also runs when the display goes away under the client.
  run_before_display_loss_exit([&hooks, app] {
    if (hooks.on_exit) hooks.on_exit(app);
  });
  if (Status built = shell->build_window(); !built) {
    const std::string line = "Failed to setup app: " + built.error() + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return 101;
  }
  if (hooks.setup) {
    if (Status ready = hooks.setup(app); !ready) {
      const std::string line = "Failed to setup app: " + ready.error() + "\n";
      (void)!::write(STDERR_FILENO, line.data(), line.size());
      return 101;
    }
  }
  // A log-out, a service manager or Ctrl-C ends the loop as the quit item
  // does, so the exit event still stops the gateway.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          static_cast<GtkShell*>(data)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        shell.get());
  }
  gtk_main();
  // The exit event: the client's own clean-up runs while the loop's sources
  // can still be dispatched for its waits on the main thread.
  if (hooks.on_exit) hooks.on_exit(app);
  mark_loop_ended();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  const int code = shell->exit_code();
  if (shell->restart_requested()) {
    // Re-execute in place: the single-instance lock is released by exec
    // (close-on-exec) and taken again by the new image.
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      exe[n] = '\0';
      execv(exe, argv);
    }
  }
  return code;
}

void request_exit_from_any_thread(int code) {
  if (auto shell = shell_instance()) shell->request_exit(code);
}

void route_signal_to_tray_item(int signal_number, std::string item_id) {
  // Kept for the life of the process, as the signal source is.
  auto* id = new std::string(std::move(item_id));
  g_unix_signal_add(
      signal_number,
      [](gpointer data) -> gboolean {
        if (auto shell = shell_instance()) shell->activate_tray_item(*static_cast<const std::string*>(data));
        return G_SOURCE_CONTINUE;
      },
      id);
}

}  // namespace brimvale::gtk

// The shell's window: the web view in its top-level window, with the
// client's own scheme, the navigation policy and the icon; the tray; and the
// desktop services the pages reach (notifications, autostart, the folder
// picker, opening paths).
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "pages/asset_serving.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/gtk_shell_class.h"
#include "platform/gtk/launch_activation.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/memory_pressure.h"
#include "platform/gtk/notifications.h"
#include "platform/gtk/own_scheme.h"
#include "platform/gtk/page_languages.h"
#include "platform/posix/desktop_integration.h"
#include "platform/posix/files.h"
#include "support/log.h"

namespace brimvale::gtk::detail {
namespace {

constexpr std::string_view kTarget = log::target::kMain;

// The pages' navigator.language follows the user's locale, never the "C"
// locale's "C", which is no language tag.
void set_page_languages(WebKitWebContext* web_context) {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) names.emplace_back(*name);
  const std::vector<std::string> tags = page_languages(names);
  std::vector<const gchar*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(web_context, list.data());
}

// The web view's cache keeps the pages' addresses, the gateway's with its
// token among them, in files readable by all: its folders are the user's
// alone, like the state directory, also when an earlier version made them.
// Parents come before their children; at the first folder refused (another
// user's, a planted symlink) nothing more is made and false is answered.
bool make_webview_folders_private(const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    if (Status made = posix::make_private_directory(folder); !made) {
      log::error(kTarget, "网页数据目录无法设为私有 ({}): {}；网页数据只保存在内存中", folder.string(), made.error());
      return false;
    }
  }
  return true;
}

// WebKit delays a hidden page's chained timers to one a second, and the
// terminal's emulator parses output in such timers: closed to the tray or
// minimised, the window would hold a running command to that pace.
void keep_hidden_page_timers(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
    WebKitFeature* feature = webkit_feature_list_get(features, index);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "HiddenPageDOMTimerThrottling") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// The window and the view in the splash page's colour from the first frame.
void paint_splash_background(GtkWidget* window, WebKitWebView* view) {
  const std::string colour(pages::kSplashBackground);
  GdkRGBA background{};
  if (!gdk_rgba_parse(&background, colour.c_str())) return;
  webkit_web_view_set_background_color(view, &background);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: " + colour + "; }";
  if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);
}

}  // namespace

template <typename Op>
Status GtkShell::window_op(std::string_view label, Op op) {
  if (!has_window(label)) return make_error("window not found");
  post_to_main([self = shared_from_this(), op] { op(self->window_); });
  return {};
}

Status GtkShell::build_window() {
  const pages::WindowConfig& window_config = context_.config.windows.front();
  window_label_ = window_config.label;
  data_dir_ = xdg_dir("XDG_DATA_HOME", ".local/share") / context_.config.identifier;
  const auto cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") / context_.config.identifier;
  const bool on_disk = make_webview_folders_private({data_dir_, data_dir_ / "webview", cache_dir, cache_dir / "webview"});
  limit_network_process_memory();
  WebKitWebsiteDataManager* data =
      on_disk ? webkit_website_data_manager_new("base-data-directory", (data_dir_ / "webview").c_str(),
                                                "base-cache-directory", (cache_dir / "webview").c_str(), nullptr)
              : webkit_website_data_manager_new_ephemeral();
  web_context_ = memory_limited_web_context(data);
  g_object_unref(data);
  // No disk cache: its records keep the address of the page that loaded a
  // resource, the gateway's with its token among them, and the pages come
  // from a server on this machine anyway. What the pages keep themselves
  // (local storage: drafts, settings) stays in the data directory.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  set_page_languages(web_context_);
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
  keep_hidden_page_timers(settings);
  // The pages use no 3D transforms, filters behind elements or WebGL, so
  // composited layers buy them nothing; yet every view that once made some
  // left its GL textures, tiles and compiled shaders in the web process for
  // good (about 200 MiB after every tab under a software GL, which no memory
  // pressure gives back). Painted without them the pages look the same.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);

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
  paint_splash_background(window_, view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);

  start_url_ = window_config.url;
  if (start_url_.find("://") == std::string::npos) {
    start_url_ = std::string(pages::kAppScheme) + "://" + std::string(pages::kAppHost) + start_url_;
  }
  webkit_web_view_load_uri(view_, start_url_.c_str());
  return {};
}

void GtkShell::release_window() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
  window_ = nullptr;
  view_ = nullptr;
  if (web_context_ != nullptr) g_object_unref(web_context_);
  web_context_ = nullptr;
  // Whatever the destruction queued (the helpers' connections closing).
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool GtkShell::has_window(std::string_view label) { return label == window_label_ && window_ != nullptr; }

Status GtkShell::show_window(std::string_view label) {
  return window_op(label, [](GtkWidget* w) { gtk_widget_show(w); });
}

Status GtkShell::hide_window(std::string_view label) {
  return window_op(label, [](GtkWidget* w) { gtk_widget_hide(w); });
}

Status GtkShell::unminimize_window(std::string_view label) {
  return window_op(label, [](GtkWidget* w) { gtk_window_deiconify(GTK_WINDOW(w)); });
}

Status GtkShell::focus_window(std::string_view label, std::string_view launch_id) {
  return window_op(label, [launch_id = std::string(launch_id)](GtkWidget* w) {
    present_for_launch(GTK_WINDOW(w), launch_id);
  });
}

Status GtkShell::clear_browsing_data(std::string_view label) {
  if (!has_window(label)) return make_error("window not found");
  run_on_main([this] {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(web_context_);
    webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
  });
  return {};
}

Status GtkShell::eval_script(std::string_view label, std::string_view script) {
  if (!has_window(label)) return make_error("window not found");
  post_to_main([self = shared_from_this(), text = std::string(script)] {
    webkit_web_view_evaluate_javascript(self->view_, text.c_str(), static_cast<gssize>(text.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
  return {};
}

std::optional<std::string> GtkShell::window_url(std::string_view label) {
  if (!has_window(label)) return std::nullopt;
  std::optional<std::string> url;
  run_on_main([&] {
    if (const char* uri = webkit_web_view_get_uri(view_)) url = uri;
  });
  return url;
}

Status GtkShell::build_tray(const shell::TraySpec& spec) {
  Status status;
  run_on_main([&] { status = build_tray_on_main(spec); });
  return status;
}

Status GtkShell::set_tray_item_text(std::string_view id, std::string_view text) {
  log::debug(kTarget, "[Tray] {} = {}", id, text);
  post_to_main([self = shared_from_this(), id = std::string(id), text = std::string(text)] {
    self->tray_.set_text(id, text);
  });
  return {};
}

Status GtkShell::set_tray_item_enabled(std::string_view id, bool enabled) {
  log::debug(kTarget, "[Tray] {} enabled = {}", id, enabled);
  post_to_main([self = shared_from_this(), id = std::string(id), enabled] {
    self->tray_.set_enabled(id, enabled);
  });
  return {};
}

Status GtkShell::notify(std::string_view title, std::string_view body) {
  show_notification_in_background(context_.config.product_name, std::string(title), std::string(body));
  return {};
}

Status GtkShell::autostart_enable() {
  auto executable = posix::current_executable_path();
  if (!executable) return make_error(executable.error());
  return posix::enable_autostart(*executable);
}

Status GtkShell::autostart_disable() { return posix::disable_autostart(); }

Result<bool> GtkShell::autostart_is_enabled() {
  auto executable = posix::current_executable_path();
  if (!executable) return make_error(executable.error());
  return posix::autostart_enabled(*executable);
}

std::optional<std::string> GtkShell::pick_folder(std::string_view title) {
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

Status GtkShell::open_path(std::string_view path_or_url) {
  auto opened = posix::open_with_default_handler(path_or_url);
  if (!opened) return make_error(opened.error());
  return {};  // the dropped child is reaped by the process layer
}

Status GtkShell::register_updater(const json& settings) {
  std::lock_guard lock(mutex_);
  updater_settings_ = settings;
  return {};
}

std::optional<std::filesystem::path> GtkShell::resource_dir() {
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

std::filesystem::path GtkShell::xdg_dir(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && *value) return value;
  return posix::home_directory().value_or("/tmp") / fallback;
}

GdkPixbuf* GtkShell::icon_pixbuf() const {
  const pages::WindowIcon& icon = context_.default_window_icon;
  if (icon.rgba.empty()) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

Status GtkShell::build_tray_on_main(const shell::TraySpec& spec) {
  GdkPixbuf* icon = icon_pixbuf();
  const Status built = tray_.build(context_.config.identifier, spec, icon,
                                   [this](std::string_view id) { activate_tray_item(id); });
  if (icon) g_object_unref(icon);
  return built;
}

gboolean GtkShell::on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);  // closing only hides; the tray keeps the client
  return TRUE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Decided afresh for every navigation, reloads included: the gateway's
  // port may have lost our trust since the page was loaded.
  bool allowed = false;
  if (uri && self->hooks_.allow_navigation && self->app_) {
    const std::uint16_t port = self->hooks_.gateway_port ? self->hooks_.gateway_port(*self->app_) : 0;
    const bool user_link_click = webkit_navigation_action_get_navigation_type(action) ==
                                     WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                                 webkit_navigation_action_is_user_gesture(action);
    allowed = self->hooks_.allow_navigation(*self->app_, uri, port, user_link_click);
  }
  if (!allowed || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

std::string GtkShell::window_title() {
  const char* title = gtk_window_get_title(GTK_WINDOW(window_));
  return title ? title : "";
}

const pages::AppConfig& GtkShell::app_config() const { return context_.config; }

}  // namespace brimvale::gtk::detail

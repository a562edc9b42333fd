/*
 * Builds an AppIndicator tray icon whose menu items carry their ids as object data; activating one
 * calls the stored handler with that id. items_ is filled only by build(), so set_text() and
 * set_enabled() find nothing before it succeeds. The indicator reads its icon by name from a PNG
 * written into a private temporary folder that is set as its icon theme path.
 */
#include "platform/gtk/tray_indicator.h"

#include <libayatana-appindicator/app-indicator.h>

#include "platform/posix/files.h"

namespace brimvale::gtk {
namespace {

constexpr char kIconName[] = "tray-icon";
constexpr char kItemIdKey[] = "brimvale-id";

}  // namespace

Status TrayIndicator::build(const std::string& app_id, const shell::TraySpec& spec, GdkPixbuf* icon,
                            ActivateHandler on_activate) {
  // Every failure returns before on_activate_ or items_ is touched, so a failed build leaves the
  // object as it was.
  if (!icon) return make_error("应用图标缺失");
  auto dir = posix::private_temp_directory();
  if (!dir) return make_error(dir.error());
  GError* error = nullptr;
  if (!gdk_pixbuf_save(icon, (*dir / (std::string(kIconName) + ".png")).c_str(), "png", &error, nullptr)) {
    Status failed = make_error(error ? error->message : "tray icon");
    if (error) g_error_free(error);
    return failed;
  }
  on_activate_ = std::move(on_activate);
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : spec.entries) {
    // An entry with an empty id becomes a separator and stays out of items_, so it cannot be
    // relabelled or disabled.
    if (entry.id.empty()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    // The id is copied onto the widget and freed with it; on_item_activate reads it back from
    // there.
    g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
    // `this` is the signal's data, so the TrayIndicator must stay at this address for as long as
    // the menu can be clicked.
    g_signal_connect(item, "activate", G_CALLBACK(&TrayIndicator::on_item_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    // A repeated id replaces the earlier widget here, so set_text and set_enabled reach only the
    // last item with that id, though each still reports the id when clicked.
    items_[entry.id] = item;
  }
  gtk_widget_show_all(menu);
  // The shell keeps the indicator for the life of the process.
  AppIndicator* indicator = app_indicator_new(app_id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_icon_theme_path(indicator, dir->c_str());
  app_indicator_set_icon_full(indicator, kIconName, spec.tooltip.c_str());
  app_indicator_set_title(indicator, spec.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // Without an "open" entry there is no middle-click target.
  if (auto open = items_.find("open"); open != items_.end()) {
    app_indicator_set_secondary_activate_target(indicator, open->second);
  }
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

void TrayIndicator::set_text(const std::string& id, const std::string& text) {
  if (auto found = items_.find(id); found != items_.end()) gtk_menu_item_set_label(GTK_MENU_ITEM(found->second), text.c_str());
}

void TrayIndicator::set_enabled(const std::string& id, bool enabled) {
  if (auto found = items_.find(id); found != items_.end()) gtk_widget_set_sensitive(found->second, enabled);
}

void TrayIndicator::on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<TrayIndicator*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  // A click with no handler set, or on an item without id data, does nothing.
  if (id && self->on_activate_) self->on_activate_(id);
}

}  // namespace brimvale::gtk

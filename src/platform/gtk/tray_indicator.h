// The tray icon on AppIndicator: the application's icon, a title standing in
// for the tooltip, and the menu. AppIndicator reports no left click, so the
// "open" item stands in for it and is also the middle-click target. Main
// thread only.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "support/result.h"

namespace brimvale::gtk {

class TrayIndicator {
 public:
  using ActivateHandler = std::function<void(std::string_view item_id)>;

  // Builds the indicator with `icon` (written as a PNG into the private
  // temporary folder, where the indicator reads it). Fails with "应用图标缺失"
  // when there is no icon.
  Status build(const std::string& app_id, const shell::TraySpec& spec, GdkPixbuf* icon, ActivateHandler on_activate);

  void set_text(const std::string& id, const std::string& text);
  void set_enabled(const std::string& id, bool enabled);

 private:
  static void on_item_activate(GtkMenuItem* item, gpointer data);

  ActivateHandler on_activate_;
  std::map<std::string, GtkWidget*> items_;
};

}  // namespace brimvale::gtk

/*
 * Raises the window for a later launch: launch_user_time reads the user time that follows the last
 * "_TIME" in an X11 start-up id, and present_for_launch presents plainly, hands the id to Wayland
 * as the activation token, or sets it as the start-up id.
 */
#include "platform/gtk/launch_activation.h"

#include <charconv>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace brimvale::gtk {

std::uint32_t launch_user_time(std::string_view launch_id) {
  constexpr std::string_view kTimeMark = "_TIME";
  // rfind uses the last mark, and the rest must parse fully, so "x_TIME123" gives 123 while
  // "x_TIME12a" or "x_TIME" gives 0.
  const std::size_t mark = launch_id.rfind(kTimeMark);
  if (mark == std::string_view::npos) return 0;
  const std::string_view digits = launch_id.substr(mark + kTimeMark.size());
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  return error == std::errc() && end == digits.data() + digits.size() ? time : 0;
}

void present_for_launch(GtkWindow* window, const std::string& launch_id) {
  if (launch_id.empty()) {
    gtk_window_present(window);
    return;
  }
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // GTK 3 reads no XDG_ACTIVATION_TOKEN itself; the display's id is what
    // its activation request sends, once.
    gdk_wayland_display_set_startup_notification_id(display, launch_id.c_str());
    gtk_window_present(window);
    return;
  }
#endif
  // Here the id is not a Wayland display's, so it is used as an X11 start-up id and its parsed
  // time.
  gtk_window_set_startup_id(window, launch_id.c_str());
  gtk_window_present_with_time(window, launch_user_time(launch_id));
}

}  // namespace brimvale::gtk

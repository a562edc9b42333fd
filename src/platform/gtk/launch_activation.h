// Raising the window for a later start of the client. That start's launch id
// ends its launch feedback (the busy cursor) and carries the user's
// permission to raise the window, which a window manager that prevents
// focus stealing asks for.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace brimvale::gtk {

// The user time an X11 start-up id carries after "_TIME"; 0 (GDK's "current
// time") when it has none.
std::uint32_t launch_user_time(std::string_view launch_id);

// Presents `window` (main thread). With a launch id: on Wayland the id is
// the activation token of the next activation request; elsewhere it is the
// window's start-up id, whose "remove" message goes out once the window is
// mapped, and its user time is the time of the request.
void present_for_launch(GtkWindow* window, const std::string& launch_id);

}  // namespace brimvale::gtk

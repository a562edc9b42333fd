// Desktop notifications through libnotify, shown on a thread of their own.
// Showing one is a synchronous D-Bus call: a notification server that does
// not answer must freeze neither the window nor the thread that asked (the
// health loop never waits on another thread). Notifications are shown in
// the order asked; a failure to show one is dropped, as the client ignores
// it anyway.
#pragma once

#include <string>

namespace brimvale::gtk {

// Queues the notification and returns at once; safe from any thread.
void show_notification_in_background(std::string app_name, std::string title, std::string body);

}  // namespace brimvale::gtk

/*
 * Sends one Notify call to the freedesktop notification service on the session bus, flagged as
 * expecting no reply.
 */
#include "linux_package/desktop_notice.h"

#include <gio/gio.h>

namespace brimvale::linux_package {

void send_desktop_notice(const std::string& app_name, const std::string& title, const std::string& body) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  GDBusMessage* message = g_dbus_message_new_method_call(
      "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
  // Fills Notify's signature: replaces id 0 so a new notice is made, no icon, empty actions and
  // hints, and -1 for the server's default timeout.
  g_dbus_message_set_body(message, g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", title.c_str(),
                                                 body.c_str(), nullptr, nullptr, -1));
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  if (g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  g_object_unref(message);
  g_object_unref(bus);
}

}  // namespace brimvale::linux_package

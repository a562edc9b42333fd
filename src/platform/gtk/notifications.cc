#include "platform/gtk/notifications.h"

#include <glib.h>
#include <libnotify/notify.h>

#include <exception>
#include <thread>

namespace brimvale::gtk {
namespace {

struct Notification {
  std::string app_name;
  std::string title;
  std::string body;
};

gboolean show(gpointer data) {
  const auto* note = static_cast<const Notification*>(data);
  if (notify_is_initted() || notify_init(note->app_name.c_str())) {
    NotifyNotification* shown = notify_notification_new(note->title.c_str(), note->body.c_str(), nullptr);
    (void)notify_notification_show(shown, nullptr);
    g_object_unref(shown);
  }
  return G_SOURCE_REMOVE;
}

void forget(gpointer data) { delete static_cast<Notification*>(data); }

// The notification thread's main context: libnotify's calls and the D-Bus
// signals of its proxy all happen there, on that one thread. Made once and
// never destroyed; the thread lives as long as the process.
GMainContext* notification_context() {
  static GMainContext* const context = [] {
    GMainContext* made = g_main_context_new();
    try {
      std::thread([made] {
        g_main_context_push_thread_default(made);
        g_main_loop_run(g_main_loop_new(made, FALSE));
      }).detach();
    } catch (const std::exception&) {
      // No thread: notifications queue up unseen, which the client tolerates.
    }
    return made;
  }();
  return context;
}

}  // namespace

void show_notification_in_background(std::string app_name, std::string title, std::string body) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, show, new Notification{std::move(app_name), std::move(title), std::move(body)},
                        forget);
  g_source_attach(source, notification_context());
  g_source_unref(source);
}

}  // namespace brimvale::gtk

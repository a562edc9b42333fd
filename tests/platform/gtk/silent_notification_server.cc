// A notification server that never answers: owns org.freedesktop.Notifications
// on the session bus, drops every method call sent to it (writing the line
// "silent notification server: dropped <member> <arguments>" on standard
// error), runs the command given as its arguments and ends with that
// command's exit code. With --await MEMBER it ends only once a call of that
// member has arrived (or 30 s after the command ended): a caller that sends
// and exits at once is otherwise still in the bus's queue when the command
// has ended.
//
//   silent_notification_server [--await MEMBER] PROGRAM [ARGS...]
//
// Run under dbus-run-session, so the bus and the name are the test's own.
#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <cstdio>

namespace {

std::mutex calls_lock;
std::condition_variable call_arrived;
std::string awaited_member;  // set before the bus is read, then only read
bool awaited_call_seen = false;

// Incoming calls vanish: no reply, no error, so every caller waits for its
// own time-out.
GDBusMessage* drop_method_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    // The call's arguments follow, so a test can see what was shown.
    GVariant* body = g_dbus_message_get_body(message);
    gchar* arguments = body ? g_variant_print(body, FALSE) : g_strdup("");
    std::fprintf(stderr, "silent notification server: dropped %s %s\n", g_dbus_message_get_member(message), arguments);
    g_free(arguments);
    std::fflush(stderr);
    if (!awaited_member.empty() && awaited_member == g_dbus_message_get_member(message)) {
      std::lock_guard lock(calls_lock);
      awaited_call_seen = true;
      call_arrived.notify_all();
    }
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  int command = 1;
  if (argc > 2 && std::strcmp(argv[1], "--await") == 0) {
    awaited_member = argv[2];
    command = 3;
  }
  if (argc <= command) {
    std::fprintf(stderr, "usage: %s [--await MEMBER] PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 2;
  }
  g_dbus_connection_add_filter(bus, drop_method_calls, nullptr, nullptr);
  // DBUS_NAME_FLAG_DO_NOT_QUEUE: the name is ours at once or not at all.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  guint32 result = 0;
  if (reply == nullptr || (g_variant_get(reply, "(u)", &result), result != 1)) {
    std::fprintf(stderr, "cannot own org.freedesktop.Notifications\n");
    return 2;
  }
  g_variant_unref(reply);

  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[command], argv + command);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (!awaited_member.empty()) {
    std::unique_lock lock(calls_lock);
    if (!call_arrived.wait_for(lock, std::chrono::seconds(30), [] { return awaited_call_seen; })) {
      std::fprintf(stderr, "silent notification server: no %s call arrived\n", awaited_member.c_str());
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

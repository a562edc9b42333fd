#include "gateway/notifications.h"

namespace brimvale::gateway {

// Shows body under the app display name and discards the notify result.
void show_desktop_notification(const shell::AppHandle& app, std::string_view body) {
  (void)app.notify(kAppDisplayName, body);
}

}  // namespace brimvale::gateway

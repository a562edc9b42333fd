#include "gateway/tray_status.h"

namespace brimvale::gateway {

void update_tray_status(const shell::AppHandle& app, bool running) {
  const auto tray = app.try_state<TrayMenuState>();
  if (!tray) return;
  // Failed tray updates are ignored without a log line, item by item.
  (void)app.set_tray_item_text(tray->status, running ? kTrayRunning : kTrayStopped);
  (void)app.set_tray_item_enabled(tray->start, !running);
  (void)app.set_tray_item_enabled(tray->stop, running);
  (void)app.set_tray_item_enabled(tray->restart, running);
}

}  // namespace brimvale::gateway

// The client's test build: the shipped client plus the test settings
// (test_settings.h), and SIGUSR2 acting as a click on the tray's quit item
// (or the item BRIMVALE_TEST_SIGNAL_ITEM names),
// which a test display's missing tray host would otherwise keep out of
// reach (JavaScriptCore keeps SIGUSR1 for its garbage collector).
#include <csignal>

#include "main/client_entry.h"
#include "platform/gtk/gtk_shell.h"
#include "test_settings.h"

int main(int argc, char** argv) {
  using namespace brimvale;
  const auto settings = test_client::read_test_settings();
  // A bad setting is reported once set-up can report it.
  gtk::route_signal_to_tray_item(SIGUSR2, settings ? settings->signal_item : "quit");
  app::run_client(argc, argv, [&settings](app::SetupOptions& options) {
    if (!settings) app::fatal(settings.error());
    test_client::apply_test_settings(*settings, options);
  });
}

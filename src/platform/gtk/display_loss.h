// When the X display goes away (the X server ends with the session, or is
// killed), Xlib ends the process from inside its I/O error handler, and GDK's
// handler does the same: the run loop never returns, so the exit event would
// not run and the gateway would outlive the client. This installs a handler
// that runs the client's last words (the exit event) first, then ends the
// process with code 1 as GDK would.
#pragma once

#include <functional>

namespace brimvale::gtk {

// Call once on the main thread after gtk_init; `last_words` runs at most once,
// on the thread that lost the display (the main thread).
void run_before_display_loss_exit(std::function<void()> last_words);

}  // namespace brimvale::gtk

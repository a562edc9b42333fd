// Everything that touches GTK or WebKit runs on the main loop. Workers hand
// their calls over with post_to_main() (queued, in order) or run_on_main()
// (waits for the answer). On the main thread itself both run at once.
#pragma once

#include <functional>

namespace brimvale::gtk {

// Marks the calling thread as the main thread; called once before the loop.
void mark_main_thread();
bool on_main_thread();

// After the loop ended nothing more is run: posted work is dropped and
// run_on_main() answers false without running `work`.
void mark_loop_ended();

void post_to_main(std::function<void()> work);
bool run_on_main(const std::function<void()>& work);

}  // namespace brimvale::gtk

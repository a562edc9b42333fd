// How much the window's web and network processes may hold before they give
// memory back. The window may sit hidden in the tray for days; WebKit's own
// limits follow the machine's memory (gigabytes), so without these a process
// that grew once would keep its caches and garbage for as long as it runs.
#pragma once

#include <webkit2/webkit2.h>

namespace brimvale::gtk {

// Sets the network process's limits; before the first web context is made.
void limit_network_process_memory();

// A web context on `data` whose web processes release their caches past half
// their limit, and collect their garbage and drop compiled code past three
// quarters of it.
WebKitWebContext* memory_limited_web_context(WebKitWebsiteDataManager* data);

}  // namespace brimvale::gtk

// The page bridge injected at document start into the top frame of every page
// the window loads: the global API object `window.__BRIMVALE__` (core.invoke,
// core.Channel, event.listen/unlisten) and the internal IPC object
// `window.__BRIMVALE_INTERNALS__` through which native code delivers events and
// channel messages. Every call carries the invoke key of the page: each
// committed page has a key of its own.
#pragma once

#include <string>
#include <string_view>

namespace brimvale::gtk {

// The name of the script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "brimvale";

// The bridge script with `invoke_key` filled in.
std::string bridge_script(std::string_view invoke_key);

}  // namespace brimvale::gtk

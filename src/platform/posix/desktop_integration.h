// The desktop's own facilities that the shell offers the client on Linux:
// start at log-in through an XDG autostart entry, the application menu's
// entry, and opening a folder or link with the user's default handler
// through xdg-open. Plain functions;
// the GTK shell calls them, tests call them with their own XDG_CONFIG_HOME
// and a recording xdg-open on PATH.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/process.h"
#include "support/result.h"

namespace brimvale::posix {

inline constexpr std::string_view kAutostartEntryName = "com.brimvale.desktop.desktop";
inline constexpr std::string_view kMinimizedArgument = "--minimized";

// "$XDG_CONFIG_HOME/autostart/com.brimvale.desktop.desktop" when
// XDG_CONFIG_HOME is an absolute path, else "~/.config/autostart/...".
// Fails only when no home directory is known.
Result<std::filesystem::path> autostart_entry_path();

// The value of an `Exec` key for `argv` by the Desktop Entry rules: an
// argument holding a reserved character (space, quotes, `\`, `$`, ...) is
// put in double quotes with `"`, `` ` ``, `$` and `\` escaped; `%` is
// written `%%`; then the key file's own string escaping doubles every `\`.
// Control characters cannot be written safely and are refused.
Result<std::string> desktop_exec_value(const std::vector<std::string>& argv);

// The arguments an `Exec` value stands for: the inverse of
// desktop_exec_value (key file escapes, then the quoting); an unclosed quote
// is an error.
Result<std::vector<std::string>> desktop_exec_arguments(std::string_view value);

// The whole autostart entry that starts `executable` with "--minimized".
Result<std::string> autostart_entry_text(const std::string& executable);

// The application menu's entry that starts `executable`. Its icon name and
// window class are `app_id`, the class the client gives its windows, so a
// desktop matches the running window to the entry.
Result<std::string> menu_entry_text(const std::string& executable, std::string_view app_id);

// Writes the entry (atomically, creating the folder); removes it (an absent
// entry is fine); tells whether it is present, not switched off
// (`Hidden=true` or `X-GNOME-Autostart-enabled=false`) and would start
// `executable`: an entry left by a client at another path (a build tree, an
// earlier installation) reads as off, so switching on writes this one's.
Status enable_autostart(const std::string& executable);
Status disable_autostart();
Result<bool> autostart_enabled(const std::string& executable);

// The running program's own path (/proc/self/exe). An update that replaced
// the file while the program runs leaves the link reading "<path> (deleted)";
// the path the program was installed at is answered then.
Result<std::string> current_executable_path();
// That rule on the link's text; `exists` tells whether a path is present.
std::string executable_path_from_link(const std::string& link_text, bool (*exists)(const std::string&));

// Starts `xdg-open` with `target` as its single argument (an argument
// vector, never a shell line), output discarded, without waiting. A target
// that starts with "-" gets "./" in front so it cannot read as an option.
// The caller may wait for the child or drop it (it is reaped then).
Result<ChildProcess> open_with_default_handler(std::string_view target);

}  // namespace brimvale::posix

// The state directory shared by the client and the gateway, the fixed files
// in it, and three small file and environment helpers. Nothing here keeps
// state or creates anything (but write_file_with_dirs): every call computes
// its answer afresh from $HOME (else the passwd entry).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace brimvale::utils {

// "<home>/.brimvalecn", or "~/.brimvalecn" literally (relative to the current
// directory, no expansion) when no home directory is known. Never fails and
// never creates the directory. Children get it as BRIMVALE_STATE_DIR.
std::string state_dir();

// Files and folders in the state directory, as text ("<state_dir>/<name>").
std::string env_file_path();                   // "env": extra environment variables
std::string config_file_path();                // "brimvale.json": the gateway's configuration
std::string exec_approvals_path();             // "exec-approvals.json"
std::string desktop_config_path();             // "desktop.json": the client's own settings
std::string last_gateway_port_path();          // "last-gateway-port"
std::string gateway_startup_state_path();      // "gateway-startup-state.json"
std::string logs_dir();                        // "logs": the gateway's output logs
std::string v8_compile_cache_dir();            // "v8-compile-cache"

// "<home>/.brimvalecn/npm-global": the npm prefix for packages the user
// installs. Built from the home directory itself, so none without one (no
// "~" fallback). Executables live in its "bin" folder.
std::optional<std::filesystem::path> npm_global_dir();
std::optional<std::string> npm_global_dir_text();
// "<npm_global_dir>/bin", the folder that goes on PATH.
std::optional<std::string> npm_global_bin_dir_text();

// The temporary folder every process of the gateway package gets as TMPDIR
// (the gateway's daily log lives in it): the per-user private directory,
// created 0700 and checked to be this user's. Never the shared /tmp, where
// another user could make the folder or link the log to a file of ours.
Result<std::filesystem::path> gateway_temp_dir();

// The platform name reported to the pages and used by the installers: "linux".
std::string platform_name();

// Creates the missing parent directories (mode 0700, only when the path has a
// parent component), then replaces the file atomically (new files 0600).
// Answers the first error text.
Status write_file_with_dirs(const std::filesystem::path& path, std::string_view bytes);

// True when the metadata of the entry at `path` can be read (file, directory
// or anything else); false on any error.
bool path_exists(const std::filesystem::path& path);

// The client's PATH, or "" when unset or not valid UTF-8.
std::string path_env();

}  // namespace brimvale::utils

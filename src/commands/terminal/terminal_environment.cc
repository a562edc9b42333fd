/*
 * Builds the environment and shell of a new terminal session in two steps:
 * plan_terminal_environment turns gathered inputs into ordered variables, names to drop and an
 * ordered PATH, and apply_plan lays that plan over the client's own environment. choose_shell then
 * searches the planned PATH value to pick pwsh or bash. The file helpers write the bash rc file
 * and the command shim into the shim folder the plan already put on PATH. The plan side compares
 * names exactly, while the registry merge and the %NAME% expansion ignore case.
 */
#include "commands/terminal/terminal_environment.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/posix/files.h"

namespace brimvale::terminal {
namespace fs = std::filesystem;

namespace {

// The first entry with this exact name takes the value in place; otherwise the pair is appended.
// So in apply_plan a base PATH keeps its position, and a duplicate base name collapses into one
// entry holding the later value.
void set_variable(EnvironmentList& list, const std::string& name, const std::string& value) {
  for (auto& entry : list) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  list.emplace_back(name, value);
}

std::vector<std::string> split_path(std::string_view value) {
  std::vector<std::string> entries;
  while (true) {
    // Every colon-separated piece that is not empty is kept: "a::b:" gives {"a","b"}, and "" gives
    // no entries.
    const std::size_t colon = value.find(':');
    // An empty entry would put the current directory on PATH.
    if (!value.substr(0, colon).empty()) entries.emplace_back(value.substr(0, colon));
    if (colon == std::string_view::npos) break;
    value.remove_prefix(colon + 1);
  }
  return entries;
}

// Sizes are compared first; characters are compared per byte through tolower on unsigned char, so
// only single-byte case folding applies.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

EnvironmentList::iterator find_ignoring_case(EnvironmentList& list, std::string_view name) {
  return std::find_if(list.begin(), list.end(), [&](const auto& entry) { return equals_ignoring_case(entry.first, name); });
}

const std::string* lookup_ignoring_case(const EnvironmentList& list, std::string_view name) {
  for (const auto& entry : list) {
    if (equals_ignoring_case(entry.first, name)) return &entry.second;
  }
  return nullptr;
}

}  // namespace

// PATH order, for example with node "/x/bin/node" and every input present: "/x/bin", the bundle
// dir, the shim dir, the npm bin dir, then the client's entries. Duplicates are not removed.
TerminalEnvironmentPlan plan_terminal_environment(const TerminalEnvironmentInputs& in) {
  TerminalEnvironmentPlan plan;
  auto& vars = plan.variables;
  vars.emplace_back("TERM", "xterm-256color");
  vars.emplace_back("FORCE_COLOR", "1");
  vars.emplace_back("COLUMNS", std::to_string(in.cols));
  vars.emplace_back("LINES", std::to_string(in.rows));
  // Values the client itself may carry must not pretend a runtime was found.
  plan.removed = {"BRIMVALE_INTERNAL_NODE", "BRIMVALE_INTERNAL_ENTRY"};

  // 1. The private runtime's folder, then the gateway package folder.
  if (in.bundle_dir) {
    plan.working_dir = in.bundle_dir;
    if (in.node_path) {
      // A node path without a directory part gives an empty parent here, which the erase below
      // drops.
      plan.path_entries.push_back(fs::path(*in.node_path).parent_path().string());
      if (in.entry_script) {
        // These two are also in plan.removed: base copies are always dropped, and they come back
        // only when both runtime and entry script were found.
        vars.emplace_back("BRIMVALE_INTERNAL_NODE", *in.node_path);
        vars.emplace_back("BRIMVALE_INTERNAL_ENTRY", *in.entry_script);
        plan.write_shim = true;
      }
    }
    plan.path_entries.push_back(*in.bundle_dir);
  } else {
    plan.working_dir = in.home;
  }
  // 2. The shim folder, whether or not a shim is written.
  if (in.shim_dir) plan.path_entries.push_back(*in.shim_dir);
  // 3. The npm-global folder for commands the user installs.
  if (in.npm_global_dir) {
    // The prefix is set even when no bin folder was gathered; PATH then gains nothing for npm.
    vars.emplace_back("NPM_CONFIG_PREFIX", *in.npm_global_dir);
    if (in.npm_global_bin_dir) plan.path_entries.push_back(*in.npm_global_bin_dir);
  }
  // 4. The client's own PATH.
  for (std::string& entry : split_path(in.client_path)) plan.path_entries.push_back(std::move(entry));
  // Empties can come from the node path's parent or from empty bundle, shim or npm strings.
  std::erase_if(plan.path_entries, [](const std::string& entry) { return entry.empty(); });

  vars.emplace_back("PATH", posix::join_path_entries(plan.path_entries));
  vars.emplace_back("BRIMVALE_GATEWAY_TOKEN", in.token);
  vars.emplace_back("BRIMVALE_GATEWAY_PORT", std::to_string(in.port));
  vars.emplace_back("BRIMVALE_DESKTOP", "1");
  vars.emplace_back("BRIMVALE_DESKTOP_TERMINAL", "1");
  vars.emplace_back("BRIMVALE_STATE_DIR", in.state_dir);
  return plan;
}

EnvironmentList apply_plan(const EnvironmentList& base, const TerminalEnvironmentPlan& plan) {
  EnvironmentList result;
  for (const auto& entry : base) {
    // Removed names match exactly; a removed name that is also in plan.variables is appended again
    // at the end by the loop below.
    if (std::find(plan.removed.begin(), plan.removed.end(), entry.first) == plan.removed.end()) {
      set_variable(result, entry.first, entry.second);
    }
  }
  for (const auto& [name, value] : plan.variables) set_variable(result, name, value);
  return result;
}

EnvironmentList process_environment() { return posix::current_environment(); }

ShellCommand choose_shell(const std::string& path_value, const std::optional<std::string>& rc_file) {
  // The search uses the planned PATH, so pwsh in the shim, bundle or npm folders counts too. When
  // pwsh is found, the rc file goes unused.
  if (posix::find_in_path("pwsh", path_value)) return {"pwsh", {"-NoLogo"}};
  if (rc_file) return {"bash", {"--rcfile", *rc_file, "-i"}};
  return {"bash", {"-i"}};
}

std::string bash_rc_contents() {
  return "# The embedded terminal's start-up file; the client rewrites it for every session.\n"
         "if [ -f \"$HOME/.bashrc\" ]; then\n"
         "  . \"$HOME/.bashrc\"\n"
         "fi\n"
         "# The terminal view finds typed commands after the last \">\" of the prompt.\n"
         "PS1='\\w> '\n";
}

std::string posix_command_shim() {
  return "#!/bin/sh\n"
         "exec \"$BRIMVALE_INTERNAL_NODE\" --no-deprecation \"$BRIMVALE_INTERNAL_ENTRY\" \"$@\"\n";
}

std::string windows_command_shim() {
  return "@echo off\r\n"
         "\"%BRIMVALE_INTERNAL_NODE%\" --no-deprecation \"%BRIMVALE_INTERNAL_ENTRY%\" %*\r\n";
}

std::optional<fs::path> shim_directory() {
  auto private_dir = posix::private_temp_directory();
  // Without a shim folder, write_bash_rc is never called, and choose_shell falls back to "bash
  // -i".
  if (!private_dir.ok()) return std::nullopt;
  fs::path dir = *private_dir / "brimvale-terminal";
  // A failure to create it is passed over: PATH may name a missing folder.
  [[maybe_unused]] const Status created = posix::create_private_directories(dir);
  return dir;
}

std::optional<std::string> write_bash_rc(const fs::path& shim_dir) {
  const fs::path rc = shim_dir / "bashrc";
  // On a failed write no path is returned, so the session starts plain "bash -i" without the "> "
  // prompt.
  if (!posix::write_file_atomically(rc, bash_rc_contents(), true, 0600).ok()) return std::nullopt;
  return rc.string();
}

void write_command_shim(const fs::path& shim_dir) {
  [[maybe_unused]] const Status written =
      posix::write_file_atomically(shim_dir / "brimvale", posix_command_shim(), true, 0700);
}

std::string join_windows_path(const std::vector<std::string>& entries) {
  std::string joined;
  for (const std::string& entry : entries) {
    // Empty entries add no separator: {"a","","b"} joins to "a;b".
    if (entry.empty()) continue;
    if (!joined.empty()) joined += ';';
    joined += entry;
  }
  return joined;
}

// Trace "%A%x%B%" with only A=1 known: "%A%" becomes "1", "x" is copied, "%B" is kept, and the
// last "%" has no partner, so it is copied by the final append, giving "1x%B%".
std::string expand_environment_strings(const std::string& text, const EnvironmentList& environment) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('%', pos);
    if (open == std::string::npos) break;
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(text, pos, open - pos);
    const std::string name = text.substr(open + 1, close - open - 1);
    // An empty name, as in "%%", is treated as unknown, so "%%" comes out unchanged.
    if (const std::string* value = name.empty() ? nullptr : lookup_ignoring_case(environment, name)) {
      out += *value;
      pos = close + 1;
    } else {
      // Unknown: keep "%NAME" and let the closing "%" start the next reference.
      out.append(text, open, close - open);
      // With X unknown, "%X%PATH%" keeps "%X" and still expands "%PATH%".
      pos = close;
    }
  }
  out.append(text, pos, std::string::npos);
  return out;
}

EnvironmentList merge_registry_environment(const EnvironmentList& process, const std::vector<RegistryValue>& machine,
                                           const std::vector<RegistryValue>& user) {
  // Only trailing NUL bytes are stripped. Multi-strings are passed on unexpanded, and expansion
  // always reads the process environment, not values merged so far.
  const auto text_of = [&process](const RegistryValue& value) -> std::optional<std::string> {
    if (value.kind == RegistryValue::Kind::kOther) return std::nullopt;
    std::string data = value.data;
    while (!data.empty() && data.back() == '\0') data.pop_back();
    if (value.kind == RegistryValue::Kind::kExpandString) return expand_environment_strings(data, process);
    return data;
  };
  const auto set = [](EnvironmentList& list, const std::string& name, std::string value) {
    auto found = find_ignoring_case(list, name);
    if (found != list.end()) {
      *found = {name, std::move(value)};
    } else {
      list.emplace_back(name, std::move(value));
    }
  };

  EnvironmentList merged = process;
  for (const RegistryValue& value : machine) {
    // Compared without case, so "USERNAME" from the machine key is skipped as well.
    if (equals_ignoring_case(value.name, "username")) continue;
    if (auto text = text_of(value)) set(merged, value.name, std::move(*text));
  }
  for (const RegistryValue& value : user) {
    auto text = text_of(value);
    if (!text) continue;
    // Example: merged "Path=C:\a" and user "PATH=C:\b" give "Path=C:\a;C:\b", keeping the present
    // spelling. A user path with none present is simply set.
    if (equals_ignoring_case(value.name, "path")) {
      auto present = find_ignoring_case(merged, value.name);
      if (present != merged.end()) {
        present->second += ";" + *text;
        continue;
      }
    }
    set(merged, value.name, std::move(*text));
  }
  return merged;
}

}  // namespace brimvale::terminal

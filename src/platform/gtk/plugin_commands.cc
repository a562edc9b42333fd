/*
 * Turns an admitted page call into a call on PluginHost. run_plugin_command() parses the argument
 * text, run() picks the plugin and command by name and shapes the host's result into a
 * shell::Answer, and any exception on the way becomes a failure answer. registered_plugins() lists
 * the plugins. Those listed with no commands exist in the registry, but every command on them
 * falls through to "Command ... not found".
 */
#include "platform/gtk/plugin_commands.h"

#include <nlohmann/json.hpp>

#include "support/json_file.h"

namespace brimvale::gtk {
namespace {

using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A non-object argument, a missing key or a non-string value all give "", so {"event": 5} listens
// for the event "".
std::string text_argument(const json& args, const char* key) {
  if (!args.is_object()) return "";
  const auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get<std::string>() : "";
}

// A text argument that may be absent (""), refused when it has another type.
Result<std::string> optional_text(const json& args, const char* key) {
  // Non-object arguments count as absent, as do a missing key and null. Only a present non-string
  // fails, e.g. {"title": 3} gives "invalid type for `title`: expected a string".
  if (!args.is_object()) return std::string();
  const auto found = args.find(key);
  if (found == args.end() || found->is_null()) return std::string();
  if (!found->is_string()) return make_error(std::string("invalid type for `") + key + "`: expected a string");
  return found->get<std::string>();
}

// The link-opening plugin's own rule for what it opens: "mailto:", "tel:",
// "http://" or "https://", a word character, then one more character that is
// not a line break. Checked by hand: a backtracking pattern matcher recurses
// once per character and a long link from a page would overflow the stack.
bool may_open(std::string_view target) {
  const auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (target.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = target.substr(prefix.size());
    return rest.size() >= 2 && is_word(rest[0]) && rest[1] != '\n' && rest[1] != '\r';
  }
  return false;
}

// The page's argument text as a value. Text that is not JSON counts as no
// arguments; JSON nested deeper than the file form allows is refused, since
// copying or rendering it would recurse once per level.
Result<json> page_arguments(const std::string& text) {
  // json_file::parse applies the nesting limit. When it fails but json::accept takes the text, the
  // text was valid JSON past that limit, so it is refused with the parser's reason.
  auto parsed = json_file::parse(text);
  if (parsed) return std::move(parsed).value();
  if (json::accept(text)) return make_error("invalid args: " + parsed.error());
  // A discarded value is no object, so every reader below sees no arguments: exit uses code 0 and
  // notify uses the product name with an empty body.
  return json(json::value_t::discarded);
}

shell::Answer answer(const Status& status) {
  return status ? shell::Answer::success(nullptr) : shell::Answer::failure(status.error());
}

shell::Answer run(PluginHost& host, const std::string& plugin, const std::string& command, const json& args) {
  if (plugin == "event") {
    if (command == "listen") {
      host.add_page_listener(text_argument(args, "event"));
      OrderedJson handler = nullptr;
      // The handler is echoed back to the page, re-parsed from its text into the ordered form the
      // answer takes; without one the answer is null.
      if (args.is_object() && args.contains("handler")) handler = OrderedJson::parse(args["handler"].dump());
      return shell::Answer::success(handler);
    }
    if (command == "unlisten") {
      host.remove_page_listener(text_argument(args, "event"));
      return shell::Answer::success(nullptr);
    }
    if (command == "emit" || command == "emit_to") {
      // A missing payload is delivered as the text "null".
      const json payload = args.is_object() && args.contains("payload") ? args["payload"] : json();
      host.deliver_event(text_argument(args, "event"), payload.dump());
      return shell::Answer::success(nullptr);
    }
  }
  if (plugin == "process") {
    if (command == "exit") {
      // A missing or non-integer code exits with 0.
      const bool has_code = args.is_object() && args.contains("code") && args["code"].is_number_integer();
      host.request_exit(has_code ? args["code"].get<int>() : 0);
      return shell::Answer::success(nullptr);
    }
    if (command == "restart") {
      host.request_restart();
      return shell::Answer::success(nullptr);
    }
  }
  if (plugin == "shell" && command == "open") {
    const std::string target = text_argument(args, "path");
    // A refused target never reaches the host; the failure text repeats it.
    if (!may_open(target)) return shell::Answer::failure("不允许打开此地址: " + target);
    return answer(host.open_path(target));
  }
  if (plugin == "autostart") {
    if (command == "is_enabled") {
      auto enabled = host.autostart_is_enabled();
      return enabled ? shell::Answer::success(*enabled) : shell::Answer::failure(enabled.error());
    }
    if (command == "enable") return answer(host.autostart_enable());
    if (command == "disable") return answer(host.autostart_disable());
  }
  if (plugin == "notification") {
    // Permission is reported as granted without asking the host.
    if (command == "is_permission_granted") return shell::Answer::success(true);
    if (command == "request_permission") return shell::Answer::success("granted");
    if (command == "notify" || command == "show") {
      // Options may be nested under "options" or given at the top level. Title is checked before
      // body, and a missing or empty title falls back to the product name.
      const json options = args.is_object() && args.contains("options") ? args["options"] : args;
      auto title = optional_text(options, "title");
      auto body = optional_text(options, "body");
      if (!title) return shell::Answer::failure(title.error());
      if (!body) return shell::Answer::failure(body.error());
      return answer(host.notify(title->empty() ? host.app_config().product_name : *title, *body));
    }
  }
  if (plugin == "app") {
    if (command == "name") return shell::Answer::success(host.app_config().product_name);
    if (command == "version") return shell::Answer::success(host.app_config().version);
    if (command == "identifier") return shell::Answer::success(host.app_config().identifier);
  }
  if (plugin == "window" && command == "title") return shell::Answer::success(host.window_title());
  // Reached by any unknown plugin or command, including every command of a plugin registered with
  // none.
  return shell::Answer::failure("Command " + command + " not found");
}

}  // namespace

pages::PluginRegistry registered_plugins() {
  return {
      {"app", {"name", "version", "identifier"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"process", {"exit", "restart"}},
      {"shell", {"open"}},
      {"autostart", {"enable", "disable", "is_enabled"}},
      {"notification", {"notify", "show", "is_permission_granted", "request_permission"}},
      {"fs", {}},
      {"updater", {}},
      {"image", {}},
      {"menu", {}},
      {"path", {}},
      {"resources", {}},
      {"tray", {}},
      {"webview", {}},
      {"window", {"title"}},
  };
}

shell::Answer run_plugin_command(PluginHost& host, const std::string& plugin, const std::string& command,
                                 const std::string& arguments_json) {
  try {
    auto args = page_arguments(arguments_json);
    if (!args) return shell::Answer::failure(args.error());
    // Any exception from the host or from reading the arguments becomes a failure answer with its
    // message, so none reaches the caller.
    return run(host, plugin, command, *args);
  } catch (const std::exception& error) {
    return shell::Answer::failure(error.what());
  }
}

}  // namespace brimvale::gtk

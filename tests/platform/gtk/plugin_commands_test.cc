// The shell's plugin commands as an admitted page call reaches them: the
// arguments are the page's own text, so no argument may end the client.
#include "platform/gtk/plugin_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimvale::gtk {
namespace {

// Records what the plugins ask of the shell.
class RecordingHost : public PluginHost {
 public:
  void add_page_listener(const std::string& event) override { listened.push_back(event); }
  void remove_page_listener(const std::string&) override {}
  void deliver_event(const std::string& event, const std::string& payload_json) override {
    delivered.push_back(event + " " + payload_json);
  }
  void request_exit(int code) override { exit_codes.push_back(code); }
  void request_restart() override {}
  Status open_path(std::string_view path_or_url) override {
    opened.emplace_back(path_or_url);
    return {};
  }
  Status autostart_enable() override { return {}; }
  Status autostart_disable() override { return {}; }
  Result<bool> autostart_is_enabled() override { return false; }
  Status notify(std::string_view, std::string_view) override { return {}; }
  std::string window_title() override { return "title"; }
  const pages::AppConfig& app_config() const override { return config; }

  pages::AppConfig config;
  std::vector<std::string> listened;
  std::vector<std::string> delivered;
  std::vector<int> exit_codes;
  std::vector<std::string> opened;
};

std::string open_arguments(const std::string& path) { return nlohmann::json{{"path", path}}.dump(); }

TEST(PluginCommands, ShellOpenAdmitsOnlyLinksOfTheAllowedForms) {
  struct Case {
    std::string target;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a", true},
      {"http://a.b", true},
      {"mailto:someone@example.com", true},
      {"tel:12345", true},
      {"https://ab", true},
      {"https://a", false},    // one word character and nothing after it
      {"https://a\nb", false}, // a line break right after the first word character
      {"https://-x", false},
      {"https:/x.y", false},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    const auto answer = run_plugin_command(host, "shell", "open", open_arguments(c.target));
    EXPECT_EQ(answer.ok, c.opened) << c.target;
    EXPECT_EQ(host.opened.size(), c.opened ? 1u : 0u) << c.target;
    if (!c.opened) {
      EXPECT_EQ(answer.error, "不允许打开此地址: " + c.target);
    }
  }
}

TEST(PluginCommands, AVeryLongLinkIsJudgedWithoutEndingTheClient) {
  // A pattern matcher that recurses per character overflows the stack here.
  const std::string long_link = "https://" + std::string(300'000, 'a');
  RecordingHost host;
  EXPECT_TRUE(run_plugin_command(host, "shell", "open", open_arguments(long_link)).ok);
  const std::string refused = "https://-" + std::string(300'000, 'a');
  EXPECT_FALSE(run_plugin_command(host, "shell", "open", open_arguments(refused)).ok);
  EXPECT_EQ(host.opened.size(), 1u);
}

TEST(PluginCommands, DeeplyNestedArgumentsAreRefusedNotFollowed) {
  // Copying or rendering a value nested this deep recurses once per level.
  const std::size_t depth = 200'000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  RecordingHost host;
  for (const char* command : {"emit", "listen"}) {
    const std::string arguments =
        std::string("{\"event\":\"e\",\"payload\":") + nested + ",\"handler\":" + nested + "}";
    const auto answer = run_plugin_command(host, "event", command, arguments);
    EXPECT_FALSE(answer.ok) << command;
  }
  EXPECT_TRUE(host.delivered.empty());
  EXPECT_TRUE(host.listened.empty());

  // Within the nesting limit the same calls still work.
  const auto answer = run_plugin_command(host, "event", "emit", R"({"event":"e","payload":[[1]]})");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(host.delivered, std::vector<std::string>{"e [[1]]"});
}

TEST(PluginCommands, ArgumentsOfOddTypesGiveAnswersNotExceptions) {
  RecordingHost host;
  for (const char* arguments : {"null", "[]", "\"text\"", "5", "not json", "{\"event\":5,\"payload\":{}}"}) {
    EXPECT_TRUE(run_plugin_command(host, "event", "emit", arguments).ok) << arguments;
    EXPECT_TRUE(run_plugin_command(host, "process", "exit", arguments).ok) << arguments;
  }
  EXPECT_FALSE(run_plugin_command(host, "notification", "notify", R"({"options":{"title":5}})").ok);
  EXPECT_TRUE(run_plugin_command(host, "process", "exit", R"({"code":3})").ok);
  EXPECT_EQ(host.exit_codes.back(), 3);
}

}  // namespace
}  // namespace brimvale::gtk

// The shell harness: runs the real shell (gtk::run_application) with the
// client's window hooks and a small command table of its own, so end-to-end
// tests can drive real pages in the real window and read the results.
//
//   brimvale_shell_harness [--url URL] [--gateway-port PORT] [--timeout-ms MS]
//
// --url replaces the window's start page (a path is served on the client's
// own scheme from the harness's asset table: the real splash page and the
// test pages of tests/platform/gtk/pages). --gateway-port is what the gateway_port
// hook answers. The harness always ends by itself: on `test_quit`, on
// SIGTERM, or after --timeout-ms (exit code 124).
//
// Standard output carries one JSON object per line: {"kind":"harness-started",
// "pid":N} once the set-up hook ran, whatever pages send with `test_report`,
// and {"kind":"harness-exit","code":N} at the end. Log lines go to standard
// error as the client writes them.
//
// Commands for the pages:
//   test_report {line}          writes `line` as one JSON line to stdout
//   test_echo {value}           answers `value`
//   test_emit {event, payload}  emits `payload` from a thread of its own
//   test_emit_answered {event, payload}
//                               emits `payload` from a thread of its own and
//                               writes {"kind":"answered","event":...,
//                               "payload":...} once the page has answered it,
//                               and logs "[Harness] answered {event}"
//   test_emit_many {event, count, bytes}
//                               emits `count` events {n, data} (`data` of
//                               `bytes` bytes) one after another, each once
//                               the page answered the one before; answers
//                               when the last was answered
//   test_stream {onEvent, messages}
//                               sends each element of `messages` on the page's
//                               channel `onEvent`; answers how many it sent
//   test_wait_log {fragment}    answers the first log line holding `fragment`
//                               (waits for it up to 10 s)
//   test_set_gateway_port {port}
//                               what the gateway_port hook answers from now on
//                               (0: no gateway trusted, as after a stop)
//   test_quit {code?}           ends the application with `code`
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/dispatch.h"
#include "main/window_hooks.h"
#include "pages/app_config.h"
#include "platform/gtk/gtk_shell.h"
#include "support/log.h"

namespace brimvale::pages::generated {
extern const AssetTableData kShellHarnessAssetTable;
}  // namespace brimvale::pages::generated

namespace brimvale::harness {
namespace {

using nlohmann::ordered_json;
using shell::ArgSpec;
using shell::ArgType;
using shell::CommandArgs;
using shell::CommandOutcome;

constexpr auto kLogWaitLimit = std::chrono::seconds(10);

// What the gateway_port hook answers (--gateway-port, test_set_gateway_port).
std::atomic<std::uint16_t> trusted_gateway_port{0};

struct Options {
  std::optional<std::string> url;
  std::uint16_t gateway_port = 0;
  std::chrono::milliseconds timeout{20000};
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--url") options.url = value;
    else if (flag == "--gateway-port") options.gateway_port = static_cast<std::uint16_t>(std::stoul(value));
    else if (flag == "--timeout-ms") options.timeout = std::chrono::milliseconds(std::stol(value));
    else return std::nullopt;
  }
  if (argc % 2 == 0) return std::nullopt;
  return options;
}

// One JSON object per line on stdout; lines from several threads never mix.
void print_line(const ordered_json& line) {
  static std::mutex mutex;
  const std::string text = line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
  std::lock_guard lock(mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Every log line, kept so a page can wait for one (test_wait_log).
class LogWatch {
 public:
  void add(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
    changed_.notify_all();
  }
  std::optional<std::string> wait_for(const std::string& fragment) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, kLogWaitLimit, [&] {
      for (const auto& line : lines_) {
        if (line.find(fragment) != std::string::npos) found = line;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

LogWatch& log_watch() {
  static LogWatch watch;
  return watch;
}

void install_logger() {
  const char* spec = std::getenv("BRIMVALE_LOG");
  auto filter = log::parse_filter(spec ? std::optional<std::string_view>(spec) : std::nullopt, nullptr);
  log::install(std::move(filter), log::Style::kNever, [](std::string_view line) {
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    log_watch().add(line);
  });
}

const app::CommandTable& harness_commands() {
  static const app::CommandTable table({
      {"test_report", {ArgSpec{"line", ArgType::kJson}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         print_line(ordered_json::parse(args.json("line").dump()));
         return CommandOutcome::unit();
       }},
      {"test_echo", {ArgSpec{"value", ArgType::kJson}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         return CommandOutcome::value_of(ordered_json::parse(args.json("value").dump()));
       }},
      {"test_emit", {ArgSpec{"event", ArgType::kString}, ArgSpec{"payload", ArgType::kJson}},
       [](const shell::AppHandle& app, const CommandArgs& args) {
         // From a thread that is neither the main loop nor the command's
         // worker, as the supervisor's threads emit.
         Status emitted;
         const ordered_json payload = ordered_json::parse(args.json("payload").dump());
         std::thread emitter([&] { emitted = app.emit(args.string("event"), payload); });
         emitter.join();
         return CommandOutcome::from(emitted);
       }},
      {"test_emit_answered", {ArgSpec{"event", ArgType::kString}, ArgSpec{"payload", ArgType::kJson}},
       [](const shell::AppHandle& app, const CommandArgs& args) {
         Status emitted;
         const std::string event = args.string("event");
         const ordered_json payload = ordered_json::parse(args.json("payload").dump());
         std::thread emitter([&] {
           emitted = app.emit_with_answer(event, payload, [event, payload] {
             print_line({{"kind", "answered"}, {"event", event}, {"payload", payload}});
             log::info(log::target::kMain, "[Harness] answered {}", event);
           });
         });
         emitter.join();
         return CommandOutcome::from(emitted);
       }},
      {"test_emit_many",
       {ArgSpec{"event", ArgType::kString}, ArgSpec{"count", ArgType::kU32}, ArgSpec{"bytes", ArgType::kU32}},
       [](const shell::AppHandle& app, const CommandArgs& args) {
         const std::string event = args.string("event");
         const std::string data(args.u32("bytes"), 'x');
         for (std::uint32_t n = 0; n < args.u32("count"); ++n) {
           std::promise<void> answered;
           const Status emitted = app.emit_with_answer(event, ordered_json{{"n", n}, {"data", data}},
                                                       [&answered] { answered.set_value(); });
           if (!emitted) return CommandOutcome::failure(emitted.error());
           answered.get_future().wait();
         }
         return CommandOutcome::unit();
       }},
      {"test_stream", {ArgSpec{"onEvent", ArgType::kChannel}, ArgSpec{"messages", ArgType::kList}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         const auto channel = args.channel("onEvent");
         long sent = 0;
         for (const auto& message : args.json("messages")) {
           if (Status status = channel->send(ordered_json::parse(message.dump())); !status) {
             return CommandOutcome::failure(status.error());
           }
           ++sent;
         }
         return CommandOutcome::value_of(sent);
       }},
      {"test_wait_log", {ArgSpec{"fragment", ArgType::kString}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         auto line = log_watch().wait_for(args.string("fragment"));
         if (!line) return CommandOutcome::failure("no log line holds " + args.string("fragment"));
         return CommandOutcome::value_of(*line);
       }},
      {"test_set_gateway_port", {ArgSpec{"port", ArgType::kU32}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         trusted_gateway_port.store(static_cast<std::uint16_t>(args.u32("port")));
         return CommandOutcome::unit();
       }},
      {"test_quit", {ArgSpec{"code", ArgType::kU32, false}},
       [](const shell::AppHandle& app, const CommandArgs& args) {
         app.request_exit(static_cast<int>(args.optional_u32("code").value_or(0)));
         return CommandOutcome::unit();
       }},
  });
  return table;
}

// Ends the application after the time limit unless it ended before.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
            log::error(log::target::kMain, "[Harness] time limit reached");
            gtk::request_exit_from_any_thread(124);
          }
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

int run(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--url URL] [--gateway-port PORT] [--timeout-ms MS]\n", argv[0]);
    return 2;
  }
  install_logger();
  auto context = pages::build_app_context(pages::EmbeddedAssetTable(pages::generated::kShellHarnessAssetTable));
  if (!context) {
    std::fprintf(stderr, "harness context: %s\n", context.error().c_str());
    return 2;
  }
  if (options->url) context->config.windows.front().url = *options->url;

  shell::TaskRuntime runtime(2);
  gtk::ShellHooks hooks;
  hooks.setup = [](const shell::AppHandle&) -> Status {
    print_line({{"kind", "harness-started"}, {"pid", static_cast<long>(getpid())}});
    return {};
  };
  hooks.allow_navigation = app::allow_navigation;
  hooks.dispatch = [&runtime](const shell::AppHandle& app, shell::Invocation& call) {
    return app::dispatch_command(harness_commands(), app, call, runtime);
  };
  trusted_gateway_port.store(options->gateway_port);
  hooks.gateway_port = [](const shell::AppHandle&) { return trusted_gateway_port.load(); };

  int code = 0;
  {
    Deadline deadline(options->timeout);
    // run_application keeps gtk_init's view of argv; the harness's own
    // flags are not GTK's, so it gets the program name only.
    int shell_argc = 1;
    char* shell_argv[] = {argv[0], nullptr};
    code = gtk::run_application(*context, hooks, shell_argc, shell_argv);
  }
  print_line({{"kind", "harness-exit"}, {"code", code}});
  return code;
}

}  // namespace
}  // namespace brimvale::harness

int main(int argc, char** argv) { return brimvale::harness::run(argc, argv); }

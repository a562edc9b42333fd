// The shell's events: those the client sends to the page's listeners, a
// tray item's activation, and the requests to end or restart the loop.
#include <exception>

#include "platform/gtk/gtk_shell_class.h"
#include "platform/gtk/main_loop.h"
#include "support/log.h"

namespace brimvale::gtk::detail {
namespace {

constexpr std::string_view kTarget = log::target::kMain;

// A start that fails early reports before the splash page listens: the last
// status is kept and handed to the page when it starts listening, so the
// splash shows the real reason instead of "正在启动...".
bool is_kept_for_late_listeners(std::string_view event) { return event == "gateway-status"; }

}  // namespace

Status GtkShell::emit(std::string_view event, const OrderedJson& payload) {
  return emit_with_answer(event, payload, {});
}

Status GtkShell::emit_with_answer(std::string_view event, const OrderedJson& payload,
                                  std::function<void()> on_answered) {
  std::string name(event);
  std::string text = payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  post_to_main([self = shared_from_this(), name = std::move(name), text = std::move(text),
                on_answered = std::move(on_answered)]() mutable {
    self->deliver_event_answered(name, text, std::move(on_answered));
  });
  return {};
}

void GtkShell::deliver_event(const std::string& name, const std::string& payload_text) {
  deliver_event_answered(name, payload_text, {});
}

void GtkShell::deliver_event_answered(const std::string& name, const std::string& payload_text,
                                      std::function<void()> on_answered) {
  if (is_kept_for_late_listeners(name)) kept_events_[name] = payload_text;
  const auto found = listeners_.find(name);
  if (found == listeners_.end() || found->second == 0) {
    if (on_answered) on_answered();
    return;
  }
  std::uint64_t number = 0;
  if (on_answered) {
    number = ++last_answer_number_;
    owed_answers_.emplace(number, std::move(on_answered));
  }
  // The page's dispatch answers with a promise while a listener is still
  // taking the event in (the terminal's emulator); the call ends when it
  // settles.
  call_page_function("return window.__BRIMVALE_INTERNALS__.dispatchEvent(event, payload);", {},
                     {{"event", name}, {"payload", payload_text}}, number);
}

void GtkShell::settle_owed_answers() {
  auto owed = std::exchange(owed_answers_, {});
  for (auto& [number, answer] : owed) answer();
}

void GtkShell::add_page_listener(const std::string& event) {
  if (++listeners_[event] != 1) return;
  const auto kept = kept_events_.find(event);
  if (kept == kept_events_.end()) return;
  // May reach the page before the listen call's answer: the bridge puts the
  // page's handler in place before it asks.
  post_to_main([self = shared_from_this(), event, payload = kept->second] {
    if (self->listeners_[event] > 0) self->deliver_event(event, payload);
  });
}

void GtkShell::remove_page_listener(const std::string& event) {
  auto found = listeners_.find(event);
  if (found != listeners_.end() && found->second > 0) --found->second;
}

// A GLib callback: nothing may unwind into the loop (a thread that cannot
// be started throws).
void GtkShell::activate_tray_item(std::string_view id) {
  if (!hooks_.on_tray_item) return;
  try {
    hooks_.on_tray_item(app(), id);
  } catch (const std::exception& e) {
    log::error(kTarget, "[Tray] 菜单项 {} 处理失败: {}", id, e.what());
  }
}

void GtkShell::clean_up_before_exit() {
  if (hooks_.on_clean_up) hooks_.on_clean_up(app());
}

void GtkShell::request_exit(int code) {
  exit_code_.store(code);
  post_to_main([] { gtk_main_quit(); });
}

void GtkShell::request_restart() {
  restart_.store(true);
  request_exit(0);
}

}  // namespace brimvale::gtk::detail

/*
 * Implements a shell backend for tests that records each request under one mutex and answers reads
 * with copies. Every recorded mutation goes through record(), which bumps a change counter and
 * wakes waiters, so wait_until() can re-check its predicate after each call. Page answers from
 * emit_with_answer() run at once or, while hold_answers is set, wait in a list until answer_held()
 * runs them. Callbacks and predicates are always run with the lock released, because they may call
 * back into the fake.
 */
#include "fake_shell.h"

namespace brimvale::testing {

// The handle and the returned pointer share one fake: the handle drives it as a backend while the
// test reads what was recorded through the pointer.
std::pair<shell::AppHandle, std::shared_ptr<FakeShell>> FakeShell::make() {
  auto fake = std::make_shared<FakeShell>();
  return {shell::AppHandle(fake), fake};
}

std::vector<FakeShell::Event> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Filters a copy taken by events(), so the lock is not held here and this is safe to call from a
// wait_until predicate.
std::vector<FakeShell::Event> FakeShell::events_named(const std::string& name) const {
  std::vector<Event> named;
  for (auto& event : events()) {
    if (event.name == name) named.push_back(event);
  }
  return named;
}

std::vector<std::string> FakeShell::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}
std::vector<std::string> FakeShell::window_calls() const {
  std::lock_guard lock(mutex_);
  return window_calls_;
}
std::vector<FakeShell::Notification> FakeShell::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}
std::map<std::string, FakeShell::TrayItem> FakeShell::tray_items() const {
  std::lock_guard lock(mutex_);
  return tray_;
}
std::vector<std::string> FakeShell::opened_paths() const {
  std::lock_guard lock(mutex_);
  return opened_;
}
std::vector<nlohmann::json> FakeShell::updater_registrations() const {
  std::lock_guard lock(mutex_);
  return updaters_;
}
bool FakeShell::autostart_enabled() const {
  std::lock_guard lock(mutex_);
  return autostart_;
}
int FakeShell::clean_ups() const {
  std::lock_guard lock(mutex_);
  return clean_ups_;
}
std::optional<int> FakeShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}
bool FakeShell::restart_requested() const {
  std::lock_guard lock(mutex_);
  return restart_;
}

bool FakeShell::wait_until(const std::function<bool()>& predicate,
                           std::chrono::milliseconds timeout) const {
  // The predicate reads through the public accessors, which take the lock.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A call recorded while the predicate runs counts as a change too.
    const std::uint64_t seen = changes_;
    lock.unlock();
    if (predicate()) return true;
    lock.lock();
    // Returns at once if changes_ already moved past seen: with seen at 5 and a call recorded
    // during the predicate, changes_ is 6 and the loop re-checks without sleeping. On timeout the
    // predicate gets one last check, unlocked.
    if (!changed_.wait_until(lock, deadline, [&] { return changes_ != seen; })) {
      lock.unlock();
      return predicate();
    }
  }
}

bool FakeShell::wait_for_event(const std::string& name, std::size_t count,
                               std::chrono::milliseconds timeout) const {
  return wait_until([&] { return events_named(name).size() >= count; }, timeout);
}

Status FakeShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  return FakeShell::emit_with_answer(event, payload, {});
}

Status FakeShell::emit_with_answer(std::string_view event, const nlohmann::ordered_json& payload,
                                   std::function<void()> on_answered) {
  bool answer_now = false;
  // The event is stored before the failure check, so a failed emit still shows in events() but its
  // answer is dropped.
  const Status sent = record([&]() -> Status {
    events_.push_back({std::string(event), payload});
    if (fail_emit) return make_error("emit failed");
    if (!on_answered) return {};
    // The index is that of the event just pushed; it stays valid because events_ is only ever
    // appended to.
    if (hold_answers) held_answers_.push_back({events_.size() - 1, std::move(on_answered)});
    else answer_now = true;
    return {};
  });
  // The answer runs after record() has released the lock, since it may call back into this
  // non-recursive mutex.
  if (answer_now) on_answered();
  return sent;
}

void FakeShell::answer_held() {
  std::vector<HeldAnswer> held;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the held list under the lock; answers held while these run go into the new
    // list for a later answer_held().
    held.swap(held_answers_);
  }
  for (auto& entry : held) entry.answer();
}

std::vector<FakeShell::Event> FakeShell::events_held() const {
  std::lock_guard lock(mutex_);
  std::vector<Event> held;
  for (const auto& entry : held_answers_) held.push_back(events_[entry.event_index]);
  return held;
}

// Only the main window label exists; eval_script refuses the others too.
bool FakeShell::has_window(std::string_view label) { return label == shell::kMainWindow; }

Status FakeShell::show_window(std::string_view label) {
  return record([&]() -> Status {
    window_calls_.push_back("show " + std::string(label));
    return {};
  });
}
Status FakeShell::hide_window(std::string_view label) {
  return record([&]() -> Status {
    window_calls_.push_back("hide " + std::string(label));
    return {};
  });
}
Status FakeShell::unminimize_window(std::string_view label) {
  return record([&]() -> Status {
    window_calls_.push_back("unminimize " + std::string(label));
    return {};
  });
}
Status FakeShell::focus_window(std::string_view label, std::string_view launch_id) {
  return record([&]() -> Status {
    window_calls_.push_back("focus " + std::string(label) +
                            (launch_id.empty() ? "" : " launch-id " + std::string(launch_id)));
    return {};
  });
}
Status FakeShell::clear_browsing_data(std::string_view label) {
  return record([&]() -> Status {
    window_calls_.push_back("clear_browsing_data " + std::string(label));
    return {};
  });
}

Status FakeShell::eval_script(std::string_view label, std::string_view script) {
  return record([&]() -> Status {
    // The script is kept even when refused, so tests see every attempt.
    scripts_.push_back(std::string(script));
    if (fail_eval || label != shell::kMainWindow) return make_error("script refused");
    // A navigation script ("window.location.replace(...)") moves the page.
    const std::string text(script);
    const auto open = text.find("(\"");
    // Takes the first quoted argument after any text containing "location":
    // window.location.replace("/next") leaves window_url at "/next".
    if (text.find("location") != std::string::npos && open != std::string::npos) {
      const auto close = text.find("\")", open);
      if (close != std::string::npos) window_url_ = text.substr(open + 2, close - open - 2);
    }
    return {};
  });
}

// The label is ignored: there is one URL for the single window.
std::optional<std::string> FakeShell::window_url(std::string_view) {
  std::lock_guard lock(mutex_);
  return window_url_;
}

Status FakeShell::build_tray(const shell::TraySpec& spec) {
  return record([&]() -> Status {
    tray_spec_ = spec;
    for (const auto& entry : spec.entries) {
      // Entries with an empty id are not tracked, and tray_ is never cleared, so items from an
      // earlier build stay.
      if (!entry.id.empty()) tray_[entry.id] = TrayItem{entry.text, entry.enabled};
    }
    return {};
  });
}

std::optional<shell::TraySpec> FakeShell::tray() const {
  std::lock_guard lock(mutex_);
  return tray_spec_;
}

Status FakeShell::set_tray_item_text(std::string_view id, std::string_view text) {
  return record([&]() -> Status {
    // An unknown id makes a new item whose enabled stays false.
    tray_[std::string(id)].text = std::string(text);
    return {};
  });
}
Status FakeShell::set_tray_item_enabled(std::string_view id, bool enabled) {
  return record([&]() -> Status {
    tray_[std::string(id)].enabled = enabled;
    return {};
  });
}

Status FakeShell::notify(std::string_view title, std::string_view body) {
  return record([&]() -> Status {
    notifications_.push_back({std::string(title), std::string(body)});
    return {};
  });
}

Status FakeShell::autostart_enable() {
  return record([&]() -> Status {
    if (fail_autostart) return make_error("autostart failed");
    autostart_ = true;
    return {};
  });
}
Status FakeShell::autostart_disable() {
  return record([&]() -> Status {
    if (fail_autostart) return make_error("autostart failed");
    autostart_ = false;
    return {};
  });
}
// A read, not a recorded call, so it wakes no waiter.
Result<bool> FakeShell::autostart_is_enabled() {
  std::lock_guard lock(mutex_);
  if (fail_autostart) return make_error("autostart failed");
  return autostart_;
}

std::optional<std::string> FakeShell::pick_folder(std::string_view) {
  std::lock_guard lock(mutex_);
  return folder_to_pick;
}

Status FakeShell::open_path(std::string_view path_or_url) {
  return record([&]() -> Status {
    opened_.push_back(std::string(path_or_url));
    return {};
  });
}

Status FakeShell::register_updater(const nlohmann::json& settings) {
  return record([&]() -> Status {
    updaters_.push_back(settings);
    return {};
  });
}

std::optional<std::filesystem::path> FakeShell::resource_dir() {
  std::lock_guard lock(mutex_);
  return resource_directory;
}

void FakeShell::clean_up_before_exit() {
  // Counts every call, so tests can tell a repeated clean-up; request_exit keeps only the last
  // code.
  record([&] { ++clean_ups_; });
}
void FakeShell::request_exit(int code) {
  record([&] { exit_code_ = code; });
}
void FakeShell::request_restart() {
  record([&] { restart_ = true; });
}

}  // namespace brimvale::testing

/*
 * Keeps the self-update record in step with the page's commands: a check replaces the pending
 * update, a download fetches that update's package outside the lock and then stores its bytes, and
 * the two clear commands drop what was kept. Every change to the pending update bumps
 * pending_generation. A download copies the generation at its start and compares it when it locks
 * again, so bytes are only stored for the update they were fetched for. Progress reaches the page
 * as JSON events built by to_json.
 */
#include "commands/desktop_updater/update_commands.h"

#include <fmt/format.h>

#include "commands/desktop_updater/update_state.h"
#include "shell/updater/updater.h"

namespace brimvale::desktop_updater {
namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kUpdateMissing = "更新信息缺失，请重新检查更新";
constexpr std::string_view kUpdateChangedDuringDownload = "下载期间更新信息已变化，请重新下载";

// Dereferences the registered state record without checking it; every command here relies on it
// being registered.
DesktopUpdateState& update_state(const shell::AppHandle& app) { return *app.state<DesktopUpdateState>(); }

}  // namespace

OrderedJson to_json(const DownloadProgressEvent& event) {
  switch (event.kind) {
    case DownloadProgressEvent::Kind::kStarted:
      return OrderedJson{{"event", "Started"},
                         {"data", OrderedJson{{"contentLength", event.content_length
                                                                     ? OrderedJson(*event.content_length)
                                                                     : OrderedJson(nullptr)}}}};
    case DownloadProgressEvent::Kind::kProgress:
      return OrderedJson{{"event", "Progress"}, {"data", OrderedJson{{"chunkLength", event.chunk_length}}}};
    case DownloadProgressEvent::Kind::kFinished:
      // kFinished, like any value outside the three kinds, leaves the switch and becomes the
      // Finished record below.
      break;
  }
  return OrderedJson{{"event", "Finished"}};
}

void send_download_event(shell::EventChannel& channel, const DownloadProgressEvent& event) {
  (void)channel.send(to_json(event));
}

Result<OrderedJson> desktop_check_for_update(const shell::AppHandle& app) {
  auto updater = updater::build_updater(app);
  if (!updater) return make_error(fmt::format("初始化更新器失败: {}", updater.error()));
  auto found = updater->check();
  if (!found) return make_error(fmt::format("检查更新失败: {}", found.error()));

  OrderedJson answer = nullptr;
  if (*found) {
    const auto& update = **found;
    answer = OrderedJson{{"version", update.version},
                         {"body", update.notes ? OrderedJson(*update.notes) : OrderedJson(nullptr)}};
  }
  auto guard = lock_updater_state(update_state(app));
  if (!guard) return make_error(guard.error());
  // Reached only after a successful check, including one that found nothing: the pending update is
  // replaced (possibly by none), the generation bumped and the old bytes dropped. A failed check
  // returned earlier and left the state as it was.
  guard->pending_update() = std::move(found).value();
  ++guard->pending_generation();
  guard->downloaded_bytes().reset();
  return answer;
}

Status desktop_download_update(const shell::AppHandle& app, shell::EventChannel& on_event) {
  std::optional<updater::UpdateRecord> update;
  std::uint64_t started_for = 0;
  {
    auto guard = lock_updater_state(update_state(app));
    if (!guard) return make_error(guard.error());
    if (!guard->pending_update()) return make_error(std::string(kUpdateMissing));
    update = guard->pending_update();
    started_for = guard->pending_generation();
  }

  // The lock was released before this point, so checks and clears can run during the network
  // transfer; the generation comparison below detects them afterwards.
  auto updater = updater::build_updater(app);
  if (!updater) return make_error(fmt::format("下载更新失败: {}", updater.error()));
  bool started = false;
  auto bytes = updater->download_and_verify(
      *update,
      [&](std::size_t chunk_length, std::optional<std::uint64_t> content_length) {
        // Started goes out once, before the first Progress, with the content length the first
        // chunk reported; a download that delivers no chunk sends no Started.
        if (!started) {
          started = true;
          send_download_event(on_event, {DownloadProgressEvent::Kind::kStarted, content_length, 0});
        }
        send_download_event(on_event, {DownloadProgressEvent::Kind::kProgress, std::nullopt, chunk_length});
      },
      [&] { send_download_event(on_event, {DownloadProgressEvent::Kind::kFinished, std::nullopt, 0}); });
  if (!bytes) return make_error(fmt::format("下载更新失败: {}", bytes.error()));

  auto guard = lock_updater_state(update_state(app));
  if (!guard) return make_error(guard.error());
  // A check that finished meanwhile found another update (or none): these
  // bytes belong to the old one and are never paired with the new manifest.
  if (guard->pending_generation() != started_for) return make_error(std::string(kUpdateChangedDuringDownload));
  guard->downloaded_bytes() = std::move(bytes).value();
  return {};
}

Status desktop_clear_pending_update(const shell::AppHandle& app) {
  auto guard = lock_updater_state(update_state(app));
  if (!guard) return make_error(guard.error());
  guard->pending_update().reset();
  // The bump makes a download still in flight fail at its final generation check instead of
  // storing bytes for a cleared update.
  ++guard->pending_generation();
  guard->downloaded_bytes().reset();
  return {};
}

Status desktop_clear_downloaded_update(const shell::AppHandle& app) {
  auto guard = lock_updater_state(update_state(app));
  if (!guard) return make_error(guard.error());
  // The generation is not bumped, so a download still running stores its bytes when it finishes.
  guard->downloaded_bytes().reset();
  return {};
}

}  // namespace brimvale::desktop_updater

// The self-update commands of the pages: check for an update, download and
// verify its package (with progress events on the page's channel), and drop
// what the first two kept. The lock of DesktopUpdateState is held only to read
// or replace its fields, never across the network; a download works on its
// own copy of the update record. These commands write no log line.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "shell/app_handle.h"
#include "shell/ipc.h"
#include "support/result.h"

namespace brimvale::desktop_updater {

// One progress record of a download, sent compactly on the page's channel:
// {"event":"Started","data":{"contentLength":N|null}},
// {"event":"Progress","data":{"chunkLength":N}}, {"event":"Finished"}.
struct DownloadProgressEvent {
  enum class Kind { kStarted, kProgress, kFinished };
  Kind kind = Kind::kFinished;
  std::optional<std::uint64_t> content_length;  // kStarted
  std::size_t chunk_length = 0;                 // kProgress
};
nlohmann::ordered_json to_json(const DownloadProgressEvent& event);

// Sends one event; a failed send (the page is gone) changes nothing.
void send_download_event(shell::EventChannel& channel, const DownloadProgressEvent& event);

// {"version", "body"} of the update found, or null when there is none.
// Replaces the pending update with the result and drops the downloaded bytes.
Result<nlohmann::ordered_json> desktop_check_for_update(const shell::AppHandle& app);

// Downloads and verifies the pending update's package and keeps its bytes,
// unless a check or clear replaced that update meanwhile: then the bytes are
// dropped and "下载期间更新信息已变化，请重新下载" answered.
Status desktop_download_update(const shell::AppHandle& app, shell::EventChannel& on_event);

// Drops both the pending update and the downloaded bytes.
Status desktop_clear_pending_update(const shell::AppHandle& app);
// Drops the downloaded bytes only; the pending update stays.
Status desktop_clear_downloaded_update(const shell::AppHandle& app);

}  // namespace brimvale::desktop_updater

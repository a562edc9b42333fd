/*
 * A detached thread polls the main window's address every 20 ms, for up to 120 s of sleeps. While
 * the window shows the splash page, the thread evaluates a script that writes the page's tone and
 * status into the fragment. On a later tick it reads and percent-decodes that fragment and logs it
 * when it changes. The thread returns once a value has been seen and the window has left the
 * splash page.
 */
#include "splash_probe.h"

#include <chrono>
#include <string>
#include <thread>

#include "support/log.h"

namespace brimvale::test_client {
namespace {

using namespace std::chrono_literals;

// The page writes what it shows into its own address's fragment (no
// reload), where the shell's window_url can read it.
constexpr std::string_view kProbeScript = R"JS(
  (() => {
    const status = document.querySelector('.status');
    const shown = 'tone=' + (document.body.getAttribute('data-tone') || '') +
                  ' status=' + (status ? status.textContent : '');
    history.replaceState(null, '', '#probe=' + encodeURIComponent(shown));
  })();
)JS";

constexpr std::string_view kMarker = "#probe=";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A % not followed by two hex digits is copied as is; %20 becomes a space.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void probe(shell::AppHandle app) {
  std::string last;
  for (auto waited = 0ms; waited < 120s; waited += 20ms) {
    std::this_thread::sleep_for(20ms);
    const auto url = app.window_url(shell::kMainWindow);
    if (!url) continue;
    if (url->rfind("brimvale://localhost/splash.html", 0) != 0) {
      // Before any value is seen, a different address only means the splash page has not loaded
      // yet.
      if (!last.empty()) return;  // the splash page is gone
      continue;
    }
    const auto marker = url->find(kMarker);
    if (marker != std::string::npos) {
      const std::string shown = percent_decoded(std::string_view(*url).substr(marker + kMarker.size()));
      if (shown != last) log::info(log::target::kMain, "[TestProbe] splash {}", shown);
      last = shown;
    }
    (void)app.eval_script(shell::kMainWindow, kProbeScript);
  }
}

}  // namespace

void watch_splash_page(const shell::AppHandle& app) { std::thread(probe, app).detach(); }

}  // namespace brimvale::test_client

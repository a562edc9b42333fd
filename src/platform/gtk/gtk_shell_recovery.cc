// A web process that ended (a crash, the memory limit) leaves the view
// blank for good: the window loads its page again, a few times a minute at
// most, and past that shows a page that says the view stopped and offers to
// load the page again.
#include <string>
#include <string_view>

#include "platform/gtk/gtk_shell_class.h"
#include "support/log.h"
#include "support/redact.h"

namespace brimvale::gtk::detail {
namespace {

constexpr std::string_view kTarget = log::target::kMain;
// The address the stopped page is shown under: one of the own scheme, which
// the navigation policy lets in; nothing is served under it.
std::string stopped_page_uri() {
  return std::string(pages::kAppScheme) + "://" + std::string(pages::kAppHost) + "/view-stopped.html";
}

std::string_view reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "崩溃";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "超出内存上限";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "被程序结束";
  }
  return "未知原因";
}

std::string escape_html(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

void GtkShell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                         gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  log::error(kTarget, "[Navigation] 网页进程已终止 ({})", reason_text(reason));
  std::optional<std::string> restored;
  if (self->hooks_.page_to_restore && self->app_) restored = self->hooks_.page_to_restore(*self->app_);
  const std::string url = restored.value_or(self->start_url_);
  // The window's page is not loaded again by itself once the view was said
  // to have stopped: the user's reload is what is left, so that page itself
  // comes back when its process ends (a few times a minute), else the
  // window would be blank.
  if (self->committed_uri_ == stopped_page_uri()) {
    if (self->stopped_page_shows_.take(ReloadLimit::Clock::now())) self->show_stopped_page(url);
    return;
  }
  if (!self->reloads_.take(ReloadLimit::Clock::now())) {
    log::error(kTarget, "[Navigation] 网页进程一分钟内已终止 {} 次，不再自动重新加载", self->reloads_.most + 1);
    self->show_stopped_page(url);
    return;
  }
  log::info(kTarget, "[Navigation] 重新加载页面: {}", redact::text(url));
  webkit_web_view_load_uri(view, url.c_str());
}

void GtkShell::show_stopped_page(const std::string& url) {
  const std::string html =
      "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>页面已停止</title>"
      "<style>body{font-family:sans-serif;margin:4em auto;max-width:32em;text-align:center}"
      "a{display:inline-block;margin-top:1em;padding:.5em 1.5em;border:1px solid;border-radius:4px}</style>"
      "</head><body><h1>页面已停止</h1><p>显示页面的进程多次意外结束。</p>"
      "<a href=\"" + escape_html(url) + "\">重新加载</a></body></html>";
  webkit_web_view_load_html(view_, html.c_str(), stopped_page_uri().c_str());
}

}  // namespace brimvale::gtk::detail

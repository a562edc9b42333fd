#include "platform/gtk/display_loss.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <atomic>

#include "support/log.h"

namespace brimvale::gtk {
namespace {

std::function<void()>* installed_last_words = nullptr;
std::atomic<bool> display_lost{false};

int on_display_io_error(Display*) {
  // Xlib must not be re-entered here, and the handler must not return.
  if (!display_lost.exchange(true) && installed_last_words) {
    log::error(log::target::kMain, "[Main] 与显示服务器的连接已断开，停止 gateway 后退出");
    (*installed_last_words)();
  }
  _exit(1);
}

}  // namespace

void run_before_display_loss_exit(std::function<void()> last_words) {
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;  // only the X11 backend is covered
  installed_last_words = new std::function<void()>(std::move(last_words));  // kept for the process's life
  XSetIOErrorHandler(on_display_io_error);
}

}  // namespace brimvale::gtk

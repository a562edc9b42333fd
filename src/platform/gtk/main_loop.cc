#include "platform/gtk/main_loop.h"

#include <glib.h>

#include <atomic>
#include <exception>
#include <future>
#include <thread>

#include "support/log.h"

namespace brimvale::gtk {
namespace {

std::atomic<std::thread::id> main_thread_id;
std::atomic<bool> loop_ended{false};

// A GLib callback: an exception must not unwind through the C loop (that
// ends the process), so a throwing piece of work is logged and dropped; a
// run_on_main() waiter then sees its promise broken.
gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  if (loop_ended.load()) return G_SOURCE_REMOVE;
  try {
    (*work)();
  } catch (const std::exception& e) {
    log::error(log::target::kMain, "[Main] 主线程任务失败: {}", e.what());
  } catch (...) {
    log::error(log::target::kMain, "[Main] 主线程任务失败");
  }
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id.store(std::this_thread::get_id()); }
bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }
void mark_loop_ended() { loop_ended.store(true); }

void post_to_main(std::function<void()> work) {
  if (loop_ended.load()) return;
  // Sources of one priority run in the order they were added.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)), delete_posted);
}

bool run_on_main(const std::function<void()>& work) {
  if (on_main_thread()) {
    work();
    return true;
  }
  if (loop_ended.load()) return false;
  auto done = std::make_shared<std::promise<bool>>();
  auto future = done->get_future();
  // The promise is kept by the posted closure alone: when the loop ends
  // before it runs, or the work throws, dropping the closure breaks the
  // promise and the waiter is told.
  post_to_main([done = std::move(done), &work] {
    work();
    done->set_value(true);
  });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return false;
  }
}

}  // namespace brimvale::gtk

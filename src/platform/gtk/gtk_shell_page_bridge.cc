// The shell's page bridge: the script with a fresh invoke key for each
// committed page, the page's calls (checked against the committed page's
// key, routed by the permission grant, answered on the main loop) and the
// per-call channels back to the page.
#include <sodium.h>
#include <unistd.h>

#include "pages/permission_grant.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/gtk_shell_class.h"
#include "platform/gtk/main_loop.h"
#include "support/debug_text.h"
#include "support/log.h"
#include "support/redact.h"
#include "support/utf8.h"

namespace brimvale::gtk::detail {
namespace {

using json = GtkShell::json;
using OrderedJson = GtkShell::OrderedJson;

constexpr std::string_view kTarget = log::target::kMain;

std::string random_key() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

// A reply handle kept until the command answers; used on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply(webkit_script_message_reply_ref(reply)), context(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  void send(const std::string& answer_json) {
    JSCValue* value = jsc_value_new_string(context, answer_json.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

 private:
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// A text member of a page's message, or `fallback` when it is absent or not
// a string: any frame may post anything, and nothing it posts may end the
// client.
std::string text_member(const json& message, const char* name, std::string fallback) {
  if (!message.is_object()) return fallback;
  const auto found = message.find(name);
  return found != message.end() && found->is_string() ? found->get<std::string>() : fallback;
}

std::string answer_json(const shell::Answer& answer) {
  OrderedJson reply = OrderedJson::object();
  reply["ok"] = answer.ok;
  if (answer.ok) reply["value"] = answer.value;
  else reply["error"] = answer.error;
  return reply.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}


}  // namespace

void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  if (event == WEBKIT_LOAD_FINISHED) {
    // Lets tests and the start-up benchmark see when a page is on screen.
    const char* uri = webkit_web_view_get_uri(view);
    log::debug(kTarget, "[Navigation] 加载完成: {}", redact::text(uri ? uri : ""));
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: its listeners and channels are gone with the old one,
  // and so is the old page's key. The committed page was given the key of
  // the script installed before it began; the next page gets a new one.
  self->committed_uri_ = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
  self->listeners_.clear();
  // The old page will answer nothing more: its senders go on.
  self->settle_owed_answers();
  ++self->page_generation_;
  self->page_key_ = std::exchange(self->next_page_key_, "");
  self->install_bridge_for_next_page();
  log::debug(kTarget, "[Navigation] 页面: {}", redact::text(self->committed_uri_));
}

// A call from the page: {key, cmd, args (JSON text), bytes}.
gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  char* text = jsc_value_to_json(value, 0);
  const auto message = json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  const std::string key = text_member(message, "key", "");
  // Judged by the page committed now, not the one that posted: a call that
  // an earlier page posted is dropped.
  if (self->page_key_.empty() || key != self->page_key_) {
    // Dropped unanswered, as a call without the page's key must be.
    // The expected key stays out of the stream (it is the pages' secret); the
    // received one is quoted and cut, since any frame can put text there.
    const std::string line = "invalid invoke key: expected " + std::string(redact::kMask) + ", received " +
                             debug_text::debug_quote(utf8::cut_at_boundary(utf8::decode_lossy(key), 64)) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return FALSE;
  }
  // The last holder may be a worker (the call's task ends after its answer
  // was sent), but WebKit objects are released on the main loop only.
  auto pending = std::shared_ptr<PendingReply>(new PendingReply(reply, jsc_value_get_context(value)),
                                               [](PendingReply* held) {
                                                 if (on_main_thread()) {
                                                   delete held;
                                                 } else {
                                                   post_to_main([held] { delete held; });
                                                 }
                                               });
  shell::Invocation call;
  call.command = text_member(message, "cmd", "");
  call.arguments_json = text_member(message, "args", "{}");
  const auto bytes = message.find("bytes");
  call.bytes_payload = bytes != message.end() && bytes->is_boolean() && bytes->get<bool>();
  const unsigned generation = self->page_generation_;
  call.reply = [pending, self_weak = self->weak_from_this(), generation](shell::Answer answer) {
    post_to_main([pending, answer = std::move(answer), self_weak, generation] {
      auto self = self_weak.lock();
      if (!self || self->page_generation_ != generation) return;  // the page is gone
      pending->send(answer_json(answer));
    });
  };
  call.open_channel = [self_weak = self->weak_from_this(), generation](const json& argument)
      -> std::shared_ptr<shell::EventChannel> { return open_page_channel(self_weak, generation, argument); };
  self->route(std::move(call));
  return TRUE;
}

class GtkShell::PageChannel : public shell::EventChannel {
 public:
  PageChannel(std::weak_ptr<GtkShell> shell, unsigned generation, long long id)
      : shell_(std::move(shell)), generation_(generation), id_(id) {}
  Status send(const OrderedJson& message) override {
    auto shell = shell_.lock();
    if (!shell || shell->page_generation_ != generation_) return make_error("channel closed");
    const std::string text = message.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    post_to_main([weak = shell_, generation = generation_, id = id_, text] {
      auto self = weak.lock();
      if (!self || self->page_generation_ != generation) return;
      self->call_page_function("return window.__BRIMVALE_INTERNALS__.channelMessage(id, message);",
                               {{"id", static_cast<double>(id)}}, {{"message", text}});
    });
    return {};
  }

 private:
  std::weak_ptr<GtkShell> shell_;
  unsigned generation_;
  long long id_;
};

std::shared_ptr<shell::EventChannel> GtkShell::open_page_channel(std::weak_ptr<GtkShell> shell, unsigned generation,
                                                               const json& argument) {
  static constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!argument.is_string()) return nullptr;
  const std::string& text = argument.get_ref<const std::string&>();
  if (text.rfind(kPrefix, 0) != 0) return nullptr;
  const std::string digits = text.substr(kPrefix.size());
  if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return nullptr;
  }
  return std::make_shared<PageChannel>(std::move(shell), generation, std::stoll(digits));
}

namespace {
// What a page function's call needs when it ends.
struct PageCallEnd {
  std::weak_ptr<GtkShell> shell;
  std::uint64_t answer_number;
};
}  // namespace

void GtkShell::call_page_function(const char* body, std::initializer_list<std::pair<const char*, double>> numbers,
                                  std::initializer_list<std::pair<const char*, std::string>> strings,
                                  std::uint64_t answer_number) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, number] : numbers) g_variant_builder_add(&builder, "{sv}", name, g_variant_new_double(number));
  for (const auto& [name, text] : strings) {
    g_variant_builder_add(&builder, "{sv}", name, g_variant_new_string(text.c_str()));
  }
  // WebKit does not take the arguments over: the floating reference is ours
  // to sink and drop, or every call would keep its payload for good.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(view_, body, -1, arguments, nullptr, nullptr, nullptr,
                                                 &GtkShell::on_page_function_done,
                                                 new PageCallEnd{weak_from_this(), answer_number});
  g_variant_unref(arguments);
}

// The end of a page function's call: its result is released (unfinished, it
// would stay with the call) and the answer it owes, if any, is given.
void GtkShell::on_page_function_done(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PageCallEnd> end(static_cast<PageCallEnd*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  if (end->answer_number == 0) return;
  const auto self = end->shell.lock();
  if (!self) return;
  // Gone already when a new page settled it.
  const auto owed = self->owed_answers_.find(end->answer_number);
  if (owed == self->owed_answers_.end()) return;
  auto answer = std::move(owed->second);
  self->owed_answers_.erase(owed);
  answer();
}

void GtkShell::route(shell::Invocation call) {
  const std::uint16_t port = hooks_.gateway_port ? hooks_.gateway_port(app()) : 0;
  const pages::CallSite site{window_label_, window_label_, committed_uri_};
  auto routed = pages::route_page_call(*context_.permissions, call.command, site, plugins_,
                                       port ? std::optional<std::uint16_t>(port) : std::nullopt);
  if (!routed) {
    call.reply(shell::Answer::failure(routed.error()));
    return;
  }
  if (routed->own_command) {
    if (!hooks_.dispatch || !hooks_.dispatch(app(), call)) {
      call.reply(shell::Answer::failure("Command " + call.command + " not found"));
    }
    return;
  }
  // Plugin commands run here on the main loop; an argument of an odd type
  // is answered as an error, never an exception that ends the client.
  call.reply(run_plugin_command(*this, routed->plugin, routed->command, call.arguments_json));
}

void GtkShell::install_bridge_for_next_page() {
  next_page_key_ = random_key();
  const std::string script = bridge_script(next_page_key_);
  WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_remove_all_scripts(content_);
  webkit_user_content_manager_add_script(content_, bridge);
  webkit_user_script_unref(bridge);
}

}  // namespace brimvale::gtk::detail

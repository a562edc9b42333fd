/*
 * Builds the page bridge's JavaScript by filling a per-page key into a constant script template.
 * In the page, invoke serialises arguments to JSON text (byte buffers travel as "null" with bytes
 * set), posts them with the key to the message handler, and unwraps the native {ok, value} or {ok,
 * error} answer. Channels and listeners draw ids from one counter, so within a page they never
 * collide. Native code reaches back only through the frozen internals object: dispatchEvent runs
 * every handler for an event and waits on any that return promises, while channelMessage hands a
 * message to the channel with that id.
 */
#include "platform/gtk/bridge_script.h"

namespace brimvale::gtk {
namespace {

// The key placeholder is replaced for every page. Arguments travel as JSON
// text; answers come back as {ok, value} or {ok, error} so a failed call
// rejects with the plain error text.
constexpr std::string_view kScript = R"JS((() => {
  if (window.__BRIMVALE__) return;
  const KEY = "@INVOKE_KEY@";
  const post = (message) => window.webkit.messageHandlers.brimvale.postMessage(message);
  let nextId = 1;
  const channels = new Map();
  const listeners = new Map();  // event name -> Map(listener id -> handler)

  function invoke(cmd, args = {}) {
    const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    let text;
    try {
      text = bytes ? "null" : JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return post({ key: KEY, cmd: String(cmd), args: text === undefined ? "null" : text, bytes }).then(
      (answer) => {
        const reply = JSON.parse(answer);
        if (reply.ok) return reply.value;
        throw reply.error;
      },
      (e) => { throw String(e && e.message ? e.message : e); });
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = onmessage || (() => {});
      channels.set(this.id, this);
    }
    toJSON() { return "__CHANNEL__:" + this.id; }
  }

  async function listen(event, handler) {
    const id = nextId++;
    // In place before the client hears of it: a kept event may follow the
    // listen call at once.
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    try {
      await invoke("plugin:event|listen", { event, handler: id });
    } catch (error) {
      listeners.get(event).delete(id);
      throw error;
    }
    return () => unlisten(event, id);
  }

  async function unlisten(event, id) {
    const forEvent = listeners.get(event);
    if (forEvent) forEvent.delete(id);
    await invoke("plugin:event|unlisten", { event, eventId: id });
  }

  Object.defineProperty(window, "__BRIMVALE_INTERNALS__", { value: Object.freeze({
    invoke,
    // A listener that returns a promise is still taking the event in: the
    // answer waits for it, and the shell paces the event's sender by that.
    dispatchEvent(event, payloadText) {
      const forEvent = listeners.get(event);
      if (!forEvent) return false;
      const payload = JSON.parse(payloadText);
      const pending = [];
      for (const [id, handler] of forEvent) {
        try {
          const answer = handler({ event, id, payload });
          if (answer && typeof answer.then === "function") pending.push(Promise.resolve(answer).catch((e) => console.error(e)));
        } catch (e) { console.error(e); }
      }
      return pending.length === 0 ? true : Promise.all(pending).then(() => true);
    },
    channelMessage(id, messageText) {
      const channel = channels.get(id);
      if (!channel) return false;
      channel.onmessage(JSON.parse(messageText));
      return true;
    },
  }) });

  Object.defineProperty(window, "__BRIMVALE__", { value: Object.freeze({
    core: Object.freeze({ invoke, Channel }),
    event: Object.freeze({ listen, unlisten }),
  }) });

  // Links that would open a new window go to the system's handler instead.
  document.addEventListener("click", (e) => {
    const link = e.target && e.target.closest ? e.target.closest("a[target=_blank]") : null;
    if (!link) return;
    const href = link.href || "";
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    e.preventDefault();
    invoke("plugin:shell|open", { path: href }).catch((err) => console.error(err));
  }, true);
})();)JS";

// Must match the KEY string literal inside kScript character for character, since that is the text
// find looks for.
constexpr std::string_view kPlaceholder = "@INVOKE_KEY@";

}  // namespace

// The template holds the placeholder once, inside a quoted string literal, so replacing its first
// occurrence fills the key in. The key goes in unescaped, so it must contain no quote, backslash
// or line break; random_key's 32 lowercase hex digits meet this. With such a key the 12-character
// placeholder becomes 32 characters, and the script grows by 20.
std::string bridge_script(std::string_view invoke_key) {
  std::string script(kScript);
  script.replace(script.find(kPlaceholder), kPlaceholder.size(), invoke_key);
  return script;
}

}  // namespace brimvale::gtk

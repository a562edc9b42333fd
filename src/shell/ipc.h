// One call from a page to a native command, as the shell hands it over, and
// the one answer that goes back.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "support/result.h"

namespace brimvale::shell {

// A per-call channel that a page opens and passes as an argument; messages
// reach the page's callback in the order sent. send() fails when the page is
// gone; the sender may ignore that.
class EventChannel {
 public:
  virtual ~EventChannel() = default;
  virtual Status send(const nlohmann::ordered_json& message) = 0;
};

// The answer: a JSON value (success) or an error text (the page's rejection).
struct Answer {
  bool ok = true;
  nlohmann::ordered_json value;  // when ok
  std::string error;             // when not ok

  static Answer success(nlohmann::ordered_json value) { return Answer{true, std::move(value), {}}; }
  static Answer failure(std::string error) { return Answer{false, nullptr, std::move(error)}; }
};

struct Invocation {
  std::string command;
  // The argument value exactly as the bridge delivered it (JSON text).
  std::string arguments_json = "{}";
  // The bridge delivered a raw byte payload instead of JSON.
  bool bytes_payload = false;
  // Sends the answer; called exactly once, from any thread.
  std::function<void(Answer)> reply;
  // Resolves a channel argument (the JSON value the page passed for it) to a
  // channel; none when the value names no channel of this page.
  std::function<std::shared_ptr<EventChannel>(const nlohmann::json&)> open_channel;
  // Where the call stands in the order the page sent its calls (see
  // next_arrival): bodies run in parallel and may start in another order.
  std::uint64_t arrival = 0;
};

// A number higher than any given before, for a call as it arrives: dispatch
// takes one on the thread that receives the calls, in the order sent.
std::uint64_t next_arrival();

}  // namespace brimvale::shell

// Test helpers for dispatch: a reply handle that records its answers and a
// channel that records its messages, both awaited with condition variables.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/ipc.h"

namespace brimvale::testing {

// Collects the answers of any number of calls.
class CallRecorder {
 public:
  // A reply handle for one call; `tag` marks its answer.
  std::function<void(shell::Answer)> reply(std::string tag = {}) {
    auto state = state_;
    return [state, tag](shell::Answer answer) {
      std::lock_guard lock(state->mutex);
      state->answers.push_back({tag, std::move(answer)});
      state->changed.notify_all();
    };
  }

  struct Tagged {
    std::string tag;
    shell::Answer answer;
  };

  // Waits for `count` answers in all; answers whether they came.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->answers.size() >= count; });
  }

  std::vector<Tagged> answers() const {
    std::lock_guard lock(state_->mutex);
    return state_->answers;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Tagged> answers;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A page's event channel: keeps every message in the order sent.
class RecordingChannel : public shell::EventChannel {
 public:
  Status send(const nlohmann::ordered_json& message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
    return {};
  }
  std::vector<nlohmann::ordered_json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::ordered_json> messages_;
};

}  // namespace brimvale::testing

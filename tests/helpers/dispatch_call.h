// Runs one page call through the client's own dispatch and waits for its
// answer, for the command tests that go the whole way from the argument
// text to the reply. Header-only: tests that use it link brimvale_dispatch.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "main/dispatch.h"
#include "shell/app_handle.h"
#include "shell/ipc.h"

namespace brimvale::testing {

inline shell::Answer dispatch_and_wait(const shell::AppHandle& app, const std::string& command,
                                       const std::string& arguments_json = "{}") {
  auto answered = std::make_shared<std::promise<shell::Answer>>();
  auto future = answered->get_future();
  shell::Invocation call;
  call.command = command;
  call.arguments_json = arguments_json;
  call.reply = [answered](shell::Answer answer) { answered->set_value(std::move(answer)); };
  if (!app::dispatch_command(app, call)) {
    ADD_FAILURE() << "not a command: " << command;
    return shell::Answer::failure("not dispatched");
  }
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer from " << command;
    return shell::Answer::failure("no answer");
  }
  return future.get();
}

}  // namespace brimvale::testing

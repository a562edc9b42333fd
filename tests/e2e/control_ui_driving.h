// Driving the built control UI inside the client's window from a test: the
// build served with control_ui_driver.js ahead of its module, and the
// driver's plan, reports and acknowledgements, which travel through the
// client's desktop.json (the page writes it with save_desktop_config).
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>

namespace brimvale::e2e {

// How long a test waits for one report of the driver: a bound for liveness
// on a busy machine, not a speed goal.
inline constexpr std::chrono::milliseconds kDriverStepTimeout{60000};

// A copy of the control UI build in the sandbox with the driver added; empty
// when the built index.html has no module script. Pass it to the stand-in as
// its controlUiDir.
std::filesystem::path driven_control_ui();

// Replaces desktop.json in one step, so the page never reads half of it.
void write_desktop_config(const nlohmann::json& config);
nlohmann::json read_desktop_config();

// The driver's report of `step`; a report of "failed" ends the wait at once,
// and a time-out answers {"step": "timed out"}.
nlohmann::json wait_for_driver_report(const std::string& step, std::chrono::milliseconds timeout);

// Lets the driver go on after `step`.
void acknowledge_driver_step(const std::string& step);

}  // namespace brimvale::e2e

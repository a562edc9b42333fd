// The control UI's tabs as the driver opens them (control_ui_driver.js), and
// the stand-in's state per view that gives them data to show.
#pragma once

#include <nlohmann/json.hpp>

namespace brimvale::e2e {

// Every tab that exists, each opened through its route; a tab with "shows"
// is reported only once its view shows that text (the data its fixture
// seeded), one with "ready" once the element that selector names is there.
const nlohmann::json& every_control_ui_tab();

// The stand-in's "fixtures" at its start, so the tabs show data.
const nlohmann::json& control_ui_fixtures();

}  // namespace brimvale::e2e

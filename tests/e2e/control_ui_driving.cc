/*
 * Copies the built control UI with the test driver injected ahead of its module script, and runs
 * the driver's exchange through the client's desktop.json. The test writes a plan, polls the file
 * for the driver's report of each step, then writes an acknowledgement so the driver goes on.
 */
#include "control_ui_driving.h"

#include <system_error>
#include <thread>

#include "test_environment.h"

namespace brimvale::e2e {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {
fs::path desktop_config_path() { return testing::state_dir() / "desktop.json"; }
}  // namespace

fs::path driven_control_ui() {
  const fs::path built = testing::source_dir() / "dev" / "gateway-bundle" / "dist" / "control-ui";
  const fs::path served = testing::sandbox_dir() / "control-ui";
  // Clears any earlier copy so each run starts from the current build alone.
  fs::remove_all(served);
  fs::copy(built, served, fs::copy_options::recursive);
  fs::copy_file(testing::source_dir() / "tests" / "e2e" / "control_ui_driver.js", served / "e2e-driver.js");
  std::string index = testing::read_text_file(served / "index.html");
  const auto module = index.find("<script type=\"module\"");
  if (module == std::string::npos) return {};
  // The driver's tag goes right before the first module script.
  index.insert(module, "<script src=\"./e2e-driver.js\"></script>\n    ");
  testing::write_text_file(served / "index.html", index);
  return served;
}

void write_desktop_config(const json& config) {
  const fs::path temporary = desktop_config_path().string() + ".e2e-tmp";
  testing::write_text_file(temporary, config.dump());
  // A rename within the same folder replaces desktop.json in one step.
  fs::rename(temporary, desktop_config_path());
}

json read_desktop_config() {
  std::error_code error;
  if (!fs::exists(desktop_config_path(), error)) return json::object();
  // With exceptions off, a broken or unreadable file parses to a discarded value instead of
  // throwing, so callers check is_object.
  return json::parse(testing::read_text_file(desktop_config_path()), nullptr, false);
}

json wait_for_driver_report(const std::string& step, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const json config = read_desktop_config();
    if (config.is_object() && config.contains("e2eReport")) {
      const json& report = config["e2eReport"];
      const std::string reported = report.value("step", "");
      if (reported == step || reported == "failed") return report;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return json{{"step", "timed out"}};
}

void acknowledge_driver_step(const std::string& step) {
  json config = read_desktop_config();
  // An unparsable config is replaced by an empty object, so its other content is lost.
  if (!config.is_object()) config = json::object();
  config["e2eAck"] = step;
  write_desktop_config(config);
}

}  // namespace brimvale::e2e

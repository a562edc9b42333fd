// One-call helpers for tests that run the stand-in gateway
// (dev/gateway-bundle) through the client's real runners.
//
// use_stand_in_bundle() lays out, inside this test process's sandbox,
//   <sandbox>/app/gateway-bundle            -> <source>/dev/gateway-bundle
//   <sandbox>/app/node-runtime/linux-x64/bin/node -> the machine's node
// and points BRIMVALE_GATEWAY_BUNDLE_DIR at the sandbox's gateway-bundle, so
// tests never share the source tree's runtime link or any state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brimvale::testing {

struct StandInBundle {
  std::filesystem::path bundle_dir;   // what BRIMVALE_GATEWAY_BUNDLE_DIR holds
  std::filesystem::path node_path;    // the private runtime beside it
  std::filesystem::path real_node;    // the machine's node the runtime points at
};

// Lays out the bundle and the runtime (again on each call) and sets
// BRIMVALE_GATEWAY_BUNDLE_DIR. Fails the calling test (ADD_FAILURE) when no
// node is on PATH.
StandInBundle use_stand_in_bundle();


// Writes the stand-in's scenario file (stand-in-scenarios.json in the state
// directory); `json_text` is the whole document, e.g.
//   {"record": true, "cli": [{"match": ["doctor"], "exitCode": 3, "stderr": "boom"}]}
void write_scenarios(const std::string& json_text);

// The stand-in's recording of its last start in `mode` ("cli" or "gateway"):
// the JSON text of stand-in-record-<mode>.json ("" when absent). Recording is
// on when the scenario file says "record": true.
std::string read_recording(const std::string& mode = "cli");

// The arguments of every command-line call since recording was turned on,
// in order (stand-in-calls.jsonl; empty when absent).
std::vector<std::vector<std::string>> read_recorded_calls();

// A loopback TCP port that was free a moment ago (bound to 127.0.0.1:0 and
// released); good enough for one test process.
std::uint16_t free_loopback_port();

}  // namespace brimvale::testing

// What the client reads from the gateway: the start-up state file, the last
// port file, the stderr log behind an exit reason, the daily JSON log, the
// pairing list of its command line, and the Windows tools' outputs kept for
// a later back end. The first byte picks the reader, the rest is its input.
#include "commands/config/pairing.h"
#include "commands/service/gateway_log.h"
#include "commands/service/service_status.h"
#include "commands/service/tasklist.h"
#include "fuzz_check.h"
#include "gateway/discovery.h"
#include "gateway/probes.h"
#include "gateway/readiness.h"
#include "gateway/spawn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brimvale;
  if (size == 0) return 0;
  const std::string_view text = fuzz::input_text(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0: (void)gateway::read_gateway_startup_state_record(text); break;
    case 1: (void)gateway::parse_last_port(text, gateway::Timing{}); break;
    case 2: {
      const std::string reason = gateway::exit_reason(text, posix::ExitStatus{1, std::nullopt});
      fuzz::check(!reason.empty(), "an exit always has a reason");
      break;
    }
    case 3: {
      for (const auto& line : service::format_gateway_log(text, 100)) fuzz::check(line.find('\n') == std::string::npos, "one line each");
      break;
    }
    case 4: (void)config::parse_pairing_list_output("telegram", text); break;
    case 5: (void)gateway::parse_netstat_listening_pid(text, 28789); break;
    case 6: (void)service::parse_tasklist_memory_mb(text, 4242); break;
    case 7: (void)service::parse_uptime_seconds(text); break;
  }
  return 0;
}

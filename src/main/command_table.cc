// Every command the pages can call, in one list: name, arguments in
// declaration order, body. Each module adds its rows under its own heading.
#include "main/dispatch.h"

#include "commands/config/ai_config.h"
#include "commands/config/autostart.h"
#include "commands/config/channels.h"
#include "commands/config/config_document.h"
#include "commands/config/dashboard_url.h"
#include "commands/config/desktop_settings.h"
#include "commands/config/env_values.h"
#include "commands/config/exec_approvals.h"
#include "commands/config/folders.h"
#include "commands/config/gateway_token.h"
#include "commands/config/models.h"
#include "commands/config/pairing.h"
#include "commands/config/provider_presets.h"
#include "commands/config/providers.h"
#include "commands/desktop_updater/install_update.h"
#include "commands/desktop_updater/update_commands.h"
#include "commands/diagnostics/ai_connection_test.h"
#include "commands/diagnostics/channel_login.h"
#include "commands/diagnostics/channel_test.h"
#include "commands/diagnostics/system_report.h"
#include "commands/installer/environment_check.h"
#include "commands/installer/installers.h"
#include "commands/process/process_checks.h"
#include "commands/service/gateway_log.h"
#include "commands/service/service_commands.h"
#include "commands/service/service_status.h"
#include "commands/terminal/terminal.h"
#include "gateway/gateway_manager.h"

namespace brimvale::app {

using shell::ArgSpec;
using shell::ArgType;

namespace {

// With a flag, the answer tells whether the data was written: the page shows
// a refusal only for a line end no program took.
shell::CommandOutcome terminal_write_command(const shell::AppHandle& app, const shell::CommandArgs& args) {
  // Only a JSON boolean true sets a flag; a string "true" or 1 leaves it false, and an absent
  // optional key is never read.
  const bool only_to_shell = args.has("onlyToShell") && args.json("onlyToShell") == true;
  const bool only_to_program = args.has("onlyToProgram") && args.json("onlyToProgram") == true;
  // Both flags together are refused before any data is written.
  if (only_to_shell && only_to_program) return shell::CommandOutcome::failure("onlyToShell 与 onlyToProgram 不能同时使用");
  // No flag selects kAnyone; at most one flag is set by this point.
  const auto target = only_to_shell     ? terminal::WriteTarget::kShellOnly
                      : only_to_program ? terminal::WriteTarget::kProgramOnly
                                        : terminal::WriteTarget::kAnyone;
  // The call's arrival from args is passed on with the write.
  const Result<bool> written = terminal::terminal_write(app, args.string("id"), args.string("data"), target, args.arrival());
  if (!written.ok()) return shell::CommandOutcome::failure(written.error());
  // Without a flag, the answer is unit whatever the returned bool holds.
  if (target == terminal::WriteTarget::kAnyone) return shell::CommandOutcome::unit();
  // With a flag the page receives {"written": true} or {"written": false}.
  return shell::CommandOutcome::value_of(nlohmann::ordered_json{{"written", *written}});
}

}  // namespace

// A function-local static, built once on the first call; later calls return the same table. Each
// argument row lists key, type, then optionally a required flag (false makes it optional), a
// record check and a record name, as save_channel_config shows.
const CommandTable& command_table() {
  // Arguments are decoded in each row's declared order before the body runs; a row with no
  // arguments skips decoding entirely, so its body sees whatever the call carried without checks.
  static const CommandTable table(std::vector<shell::CommandSpec>{
      // --- configuration (commands/config) ---
      {"get_config", {}, [](const shell::AppHandle&, const shell::CommandArgs&) {
         // CommandOutcome::from turns the Result into a value or a failure for the page.
         return shell::CommandOutcome::from(config::get_config());
       }},
      {"save_config", {{"config", ArgType::kJson}},
       [](const shell::AppHandle&, const shell::CommandArgs& args) {
         // A kJson argument accepts any JSON value, null included, so save_config may receive
         // null.
         return shell::CommandOutcome::from(config::save_config(args.json("config")));
       }},
      {"get_desktop_config", {}, [](const shell::AppHandle&, const shell::CommandArgs&) {
         // Answers the desktop settings document, or the failure its reader reports.
         return shell::CommandOutcome::from(config::get_desktop_config());
       }},
      {"save_desktop_config", {{"config", ArgType::kJson}},
       [](const shell::AppHandle&, const shell::CommandArgs& args) {
         // Like save_config, the document is passed on unchecked as JSON of any kind.
         return shell::CommandOutcome::from(config::save_desktop_config(args.json("config")));
       }},
      {"get_exec_approvals", {}, [](const shell::AppHandle&, const shell::CommandArgs&) {
         // Answers the exec approvals document through the same Result-to-outcome path.
         return shell::CommandOutcome::from(config::get_exec_approvals());
       }},
      {"save_exec_approvals", {{"data", ArgType::kJson}},
       [](const shell::AppHandle&, const shell::CommandArgs& args) {
         // The data argument is any JSON value, passed to the saver as it came.
         return shell::CommandOutcome::from(config::save_exec_approvals(args.json("data")));
       }},
      {"get_env_value", {{"key", ArgType::kString}},
       [](const shell::AppHandle&, const shell::CommandArgs& args) {
         // The key was already checked to be a string during decoding.
         auto value = config::get_env_value(args.string("key"));
         // A key with no value answers JSON null instead of a failure.
         return shell::CommandOutcome::value_of(value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json());
       }},
      {"save_env_value", {{"key", ArgType::kString}, {"value", ArgType::kString}},
       [](const shell::AppHandle&, const shell::CommandArgs& args) {
         // Both key and value must be strings, or decoding fails before this body.
         return shell::CommandOutcome::from(config::save_env_value(args.string("key"), args.string("value")));
       }},
      {"get_or_create_gateway_token", {}, [](const shell::AppHandle&, const shell::CommandArgs&) {
         // Answers the gateway token, creating it when none exists yet.
         return shell::CommandOutcome::from(config::get_or_create_gateway_token());
       }},

      {"get_dashboard_url", {}, [](const shell::AppHandle& app, const shell::CommandArgs&) {
         // The gateway manager's port is loaded at call time, so the URL reflects the port in use
         // at that moment.
         return shell::CommandOutcome::from(
             config::get_dashboard_url(app.state<gateway::GatewayManager>()->port.load()));
       }},

      // AI providers and models, channels, pairing, start at log-in, folders.
      {"get_ai_providers", {}, config::get_ai_providers_command},
      {"get_official_providers", {}, config::get_official_providers_command},
      {"get_ai_config", {}, config::get_ai_config_command},
      {"save_provider",
       {{"providerName", ArgType::kString},
        {"baseUrl", ArgType::kString},
        {"apiKey", ArgType::kString, false},
        {"apiType", ArgType::kString},
        {"models", ArgType::kList}},
       config::save_provider_command},
      {"delete_provider", {{"providerName", ArgType::kString}}, config::delete_provider_command},
      {"switch_model", {{"modelId", ArgType::kString}}, config::switch_model_command},
      {"set_primary_model", {{"modelId", ArgType::kString}}, config::set_primary_model_command},
      {"add_available_model", {{"modelId", ArgType::kString}}, config::add_available_model_command},
      {"get_channels_config", {}, config::get_channels_config_command},
      {"save_channel_config",
       {{"channel", ArgType::kRecord, true, config::check_channel_config, "ChannelConfig"}},
       config::save_channel_config_command},
      {"clear_channel_config", {{"channelId", ArgType::kString}}, config::clear_channel_config_command},
      {"list_pairing_requests", {{"channel", ArgType::kString}}, config::list_pairing_requests_command},
      {"approve_pairing_code", {{"channel", ArgType::kString}, {"code", ArgType::kString}},
       config::approve_pairing_code_command},
      {"autostart_enable", {}, config::autostart_enable_command},
      {"autostart_disable", {}, config::autostart_disable_command},
      {"autostart_is_enabled", {}, config::autostart_is_enabled_command},
      {"pick_folder", {}, config::pick_folder_command},
      {"open_config_dir", {}, config::open_config_dir_command},

      // --- service and process (commands/service, commands/process) ---
      {"start_service", {}, [](const shell::AppHandle& app, const shell::CommandArgs&) {
         // Service bodies receive the app handle so they can reach shared state.
         return shell::CommandOutcome::from(service::start_service(app));
       }},
      {"stop_service", {}, [](const shell::AppHandle& app, const shell::CommandArgs&) {
         // The result of stopping the service becomes the outcome as-is.
         return shell::CommandOutcome::from(service::stop_service(app));
       }},
      {"restart_service", {}, [](const shell::AppHandle& app, const shell::CommandArgs&) {
         // Restart answers through the same Result conversion as start and stop.
         return shell::CommandOutcome::from(service::restart_service(app));
       }},
      {"stop_gateway", {}, [](const shell::AppHandle& app, const shell::CommandArgs&) {
         // Stopping only the gateway is a separate command from stopping the service.
         return shell::CommandOutcome::from(service::stop_gateway(app));
       }},
      {"get_service_status", {}, [](const shell::AppHandle& app, const shell::CommandArgs&) {
         // The status is converted to JSON and answered as a value, never as a failure.
         return shell::CommandOutcome::value_of(service::to_json(service::gateway_service_status(app)));
       }},
      {"get_logs", {{"lines", ArgType::kU32, false}},
       [](const shell::AppHandle&, const shell::CommandArgs& args) {
         // lines is an optional u32: absent or null gives an empty optional, and a value above
         // 0xFFFFFFFF or below zero was already refused.
         return shell::CommandOutcome::value_of(service::get_logs(args.optional_u32("lines")));
       }},
      {"check_port_in_use", {{"port", ArgType::kU16}},
       [](const shell::AppHandle& app, const shell::CommandArgs& args) {
         // A port such as 70000 or -1 fails decoding as an invalid value, so the body only sees
         // 0..65535.
         return shell::CommandOutcome::value_of(process_commands::check_port_in_use(app, args.u16("port")));
       }},
      {"get_brimvale_version", {}, [](const shell::AppHandle&, const shell::CommandArgs&) {
         // The version lookup may find nothing.
         const auto version = process_commands::get_brimvale_version();
         // No version answers JSON null rather than a failure.
         return shell::CommandOutcome::value_of(version ? nlohmann::ordered_json(*version)
                                                        : nlohmann::ordered_json());
       }},
      {"check_brimvale_installed", {}, [](const shell::AppHandle&, const shell::CommandArgs&) {
         // The installed check answers its value directly.
         return shell::CommandOutcome::value_of(process_commands::check_brimvale_installed());
       }},

      // --- self-update (commands/desktop_updater) ---
      {"desktop_check_for_update", {}, [](const shell::AppHandle& app, const shell::CommandArgs&) {
         // The update check answers through Result conversion.
         return shell::CommandOutcome::from(desktop_updater::desktop_check_for_update(app));
       }},
      {"desktop_download_update", {{"onEvent", ArgType::kChannel}},
       [](const shell::AppHandle& app, const shell::CommandArgs& args) {
         // Decoding resolves onEvent through call.open_channel and stores it with set_channel,
         // failing the call when no channel opens.
         return shell::CommandOutcome::from(
             desktop_updater::desktop_download_update(app, *args.channel("onEvent")));
       }},
      {"desktop_install_update", {}, [](const shell::AppHandle& app, const shell::CommandArgs&) {
         // The install command builds its CommandOutcome itself, so no conversion is applied.
         return desktop_updater::desktop_install_update(app);
       }},
      {"desktop_clear_pending_update", {}, [](const shell::AppHandle& app, const shell::CommandArgs&) {
         // Clearing a pending update answers through Result conversion.
         return shell::CommandOutcome::from(desktop_updater::desktop_clear_pending_update(app));
       }},
      {"desktop_clear_downloaded_update", {}, [](const shell::AppHandle& app, const shell::CommandArgs&) {
         // Clearing a downloaded update likewise answers through Result conversion.
         return shell::CommandOutcome::from(desktop_updater::desktop_clear_downloaded_update(app));
       }},
      // --- set-up and diagnostics (commands/installer, commands/diagnostics) ---
      {"check_environment", {}, installer::check_environment_command},
      {"get_system_info", {}, diagnostics::get_system_info_command},
      {"run_doctor", {}, diagnostics::run_doctor_command},
      {"test_channel", {{"channelType", ArgType::kString}}, diagnostics::test_channel_command},
      {"test_ai_connection", {{"provider", ArgType::kString, false}, {"model", ArgType::kString, false}},
       diagnostics::test_ai_connection_command},
      {"start_channel_login", {{"channelType", ArgType::kString}}, diagnostics::start_channel_login_command},
      {"install_nodejs", {}, installer::install_nodejs_command},
      {"install_brimvale", {}, installer::install_brimvale_command},
      {"uninstall_brimvale", {}, installer::uninstall_brimvale_command},
      {"update_brimvale", {}, installer::update_brimvale_command},
      {"check_brimvale_update", {}, installer::check_brimvale_update_command},
      {"init_brimvale_config", {}, installer::init_brimvale_config_command},
      {"open_install_terminal", {{"installType", ArgType::kString}}, installer::open_install_terminal_command},

      // --- terminal (commands/terminal) ---
      {"terminal_create", {{"cols", ArgType::kU16, false}, {"rows", ArgType::kU16, false}},
       [](const shell::AppHandle& app, const shell::CommandArgs& args) {
         // cols and rows are optional u16 values; either may be empty when absent or null.
         return shell::CommandOutcome::from(
             terminal::terminal_create(app, args.optional_u16("cols"), args.optional_u16("rows")));
       }},
      {"terminal_write",
       {{"id", ArgType::kString},
        {"data", ArgType::kString},
        {"onlyToShell", ArgType::kJson, false},
        {"onlyToProgram", ArgType::kJson, false}},
       terminal_write_command},
      {"terminal_resize", {{"id", ArgType::kString}, {"cols", ArgType::kU16}, {"rows", ArgType::kU16}},
       [](const shell::AppHandle& app, const shell::CommandArgs& args) {
         // Resize needs all three arguments and passes the call's arrival along like a write.
         return shell::CommandOutcome::from(
             terminal::terminal_resize(app, args.string("id"), args.u16("cols"), args.u16("rows"), args.arrival()));
       }},
      {"terminal_destroy", {{"id", ArgType::kString}},
       [](const shell::AppHandle& app, const shell::CommandArgs& args) {
         // The page always receives unit; destroying reports no failure.
         terminal::terminal_destroy(app, args.string("id"));
         return shell::CommandOutcome::unit();
       }},

  });
  // Every caller gets this one table, built on the first call.
  return table;
}

}  // namespace brimvale::app

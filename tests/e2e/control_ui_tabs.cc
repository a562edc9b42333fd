#include "control_ui_tabs.h"

namespace brimvale::e2e {
using nlohmann::json;

// Every entry carries an "id" and the "route" that opens it; the two differ only where the id is
// camel-case ("systemSettings" goes to "system-settings", "aiAgents" to "ai-agents"). The chat
// entry waits on the reply to its "send" text rather than on "shows". Several tabs carry neither
// "shows" nor "ready".
const json& every_control_ui_tab() {
  // json::array keeps the outer value an array of tab objects, whatever shape its elements take.
  static const json tabs = json::array({
    // The stand-in answers a chat message with "You said: <message>" in deltas.
    {{"id", "chat"}, {"route", "chat"}, {"send", "hello from the client"}, {"answer", "You said: hello from the client"}},
    {{"id", "overview"}, {"route", "overview"}, {"shows", "Morning report"}},
    {{"id", "instances"}, {"route", "instances"}, {"shows", "build-box"}},
    {{"id", "sessions"}, {"route", "sessions"}, {"shows", "Alice (Telegram)"}},
    // The stand-in's own week of usage; the picture waits for its chart.
    {{"id", "usage"}, {"route", "usage"}, {"ready", "brimvale-usage-chart[data-chart=\"daily\"][data-drawn]"}},
    {{"id", "cron"}, {"route", "cron"}, {"shows", "Inbox sweep"}},
    {{"id", "agents"}, {"route", "agents"}, {"shows", "运维"}},
    {{"id", "skills"}, {"route", "skills"}, {"shows", "weather"}},
    {{"id", "nodes"}, {"route", "nodes"}, {"shows", "build-01"}},
    {{"id", "config"}, {"route", "config"}},
    {{"id", "darazor"}, {"route", "darazor"}},
    {{"id", "messages"}, {"route", "messages"}},
    {{"id", "systemSettings"}, {"route", "system-settings"}},
    {{"id", "debug"}, {"route", "debug"}, {"shows", "Gateway bound to loopback"}},
    {{"id", "logs"}, {"route", "logs"}, {"shows", "scheduler started"}},
    {{"id", "terminal"}, {"route", "terminal"}},
    {{"id", "channels"}, {"route", "channels"}},
    {{"id", "communications"}, {"route", "communications"}},
    {{"id", "appearance"}, {"route", "appearance"}},
    {{"id", "automation"}, {"route", "automation"}},
    {{"id", "infrastructure"}, {"route", "infrastructure"}},
    {{"id", "aiAgents"}, {"route", "ai-agents"}},
});
  // The static lives until the program ends, so the returned reference never dangles.
  return tabs;
}

// The top-level keys name views: chat, instances, sessions and cron. Some values point at each
// other. The chat history is keyed "agent:main:main", the first session's key. The morning cron
// run and the "agent:main:cron:morning" session share ageMs 18000000, which is 5 hours. The other
// ages work out to 60000 = 1 minute, 900000 = 15 minutes, 7200000 = 2 hours and 86400000 = 1 day.
// The "sweep" job's everyMs of 1800000 is 30 minutes.
const json& control_ui_fixtures() {
  // Plain braces suffice here because every element is a key-value pair, so nlohmann::json builds
  // an object. Lists that must stay arrays are wrapped in json::array.
  static const json fixtures = {
    {"chat",
     {{"histories",
       {{"agent:main:main",
         json::array({
             {{"role", "user"}, {"content", "What can you do?"}, {"timestamp", 1767322800000}},
             {{"role", "assistant"},
              {"content", "I can **answer questions**, run tools and keep notes.\n\n- search\n- summarise"},
              {"timestamp", 1767322805000}},
         })}}},
      {"paceMs", 60}}},
    {"instances",
     {{"entries", json::array({
                      {{"instanceId", "node-1"}, {"host", "build-box"}, {"ip", "10.0.0.8"}, {"mode", "node"},
                       {"roles", {"node"}}, {"scopes", {"node.exec"}}, {"platform", "linux"}, {"deviceFamily", "Linux"},
                       {"modelIdentifier", "x86_64"}, {"version", "2.3.1"}, {"lastInputSeconds", 125}, {"reason", "periodic"}},
                      {{"instanceId", "mac-1"}, {"host", "studio"}, {"ip", "192.168.1.20"}, {"mode", "ui"},
                       {"roles", {"operator"}},
                       {"scopes", {"operator.admin", "operator.read", "operator.write", "operator.pairing"}},
                       {"platform", "macos"}, {"deviceFamily", "Mac"}, {"reason", "launch"}},
                  })}}},
    {"sessions",
     {{"sessions", json::array({
                       {{"key", "agent:main:main"}, {"label", "main"}, {"model", "provider/model-large"}, {"totalTokens", 18250},
                        {"ageMs", 60000},
                        {"checkpoints", json::array({{{"checkpointId", "cp-1"}, {"summary", "before the long tool run"}}})}},
                       {{"key", "agent:main:telegram:direct:4242"}, {"label", "Alice (Telegram)"}, {"thinkingLevel", "high"},
                        {"totalTokens", 5400}, {"ageMs", 900000}},
                       {{"key", "agent:main:slack:group:eng"}, {"label", "#eng (Slack)"}, {"kind", "group"}, {"verboseLevel", "on"},
                        {"fastMode", true}, {"totalTokens", 31020}, {"ageMs", 7200000}},
                       {{"key", "global"}, {"kind", "global"}, {"label", "global"}, {"ageMs", 86400000}},
                       {{"key", "agent:main:cron:morning"}, {"label", "Morning report run"}, {"ageMs", 18000000}},
                   })}}},
    {"cron",
     {{"jobs", json::array({
                   {{"id", "morning"}, {"name", "Morning report"}, {"description", "Summary of the night in Telegram"},
                    {"schedule", {{"kind", "cron"}, {"expr", "0 8 * * *"}, {"tz", "Asia/Shanghai"}}},
                    {"payload", {{"kind", "agentTurn"}, {"message", "Summarise the night"}}},
                    {"delivery", {{"mode", "announce"}, {"channel", "telegram"}, {"to", "4242"}}}},
                   {{"id", "sweep"}, {"name", "Inbox sweep"}, {"schedule", {{"kind", "every"}, {"everyMs", 1800000}}},
                    {"payload", {{"kind", "systemEvent"}, {"text", "Check the inbox"}}}},
                   {{"id", "renew"}, {"name", "Renew certificate"}, {"enabled", false},
                    {"schedule", {{"kind", "at"}, {"at", "2027-01-15T09:00:00Z"}}},
                    {"payload", {{"kind", "systemEvent"}, {"text", "Renew the TLS certificate"}}}},
               })},
      {"runs", json::array({
                   {{"jobId", "morning"}, {"ageMs", 18000000}, {"status", "ok"}, {"summary", "Sent the summary"}, {"durationMs", 8400}},
                   {{"jobId", "sweep"}, {"ageMs", 600000}, {"status", "error"}, {"error", "model timed out"}, {"durationMs", 30000}},
               })}}},
};
  // Like the tab list, this is built once and stays valid for the program's lifetime.
  return fixtures;
}

}  // namespace brimvale::e2e

#include "platform/gtk/memory_pressure.h"

namespace brimvale::gtk {
namespace {

// Well above what the control UI needs after every tab (a web process of
// under 200 MiB of its own): below the limits nothing is released, so the
// pages never pay for collections and recompiled code in ordinary use.
constexpr guint kWebProcessLimitMib = 1024;
constexpr guint kNetworkProcessLimitMib = 256;
constexpr double kConservative = 0.5;
constexpr double kStrict = 0.75;
constexpr double kPollSeconds = 30;

WebKitMemoryPressureSettings* settings_with_limit(guint limit_mib) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limit_mib);
  // Each threshold must stay below the strict one as it is at that moment.
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrict);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservative);
  webkit_memory_pressure_settings_set_poll_interval(settings, kPollSeconds);
  return settings;
}

}  // namespace

void limit_network_process_memory() {
  WebKitMemoryPressureSettings* settings = settings_with_limit(kNetworkProcessLimitMib);
  webkit_website_data_manager_set_memory_pressure_settings(settings);
  webkit_memory_pressure_settings_free(settings);
}

WebKitWebContext* memory_limited_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* settings = settings_with_limit(kWebProcessLimitMib);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", settings, nullptr));
  webkit_memory_pressure_settings_free(settings);
  return context;
}

}  // namespace brimvale::gtk

// The client's own scheme (brimvale://localhost/): registered as a secure
// scheme on the web context and answered from the embedded asset table, each
// HTML page with its content security policy header.
#pragma once

#include <webkit2/webkit2.h>

#include "pages/app_config.h"

namespace brimvale::gtk {

// `context` must outlive the web context.
void register_own_scheme(WebKitWebContext* web_context, const pages::AppContext& context);

}  // namespace brimvale::gtk

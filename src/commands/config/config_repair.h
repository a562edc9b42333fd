// The repair of brimvale.json before every gateway start: empty or malformed
// sections of known channels, a wecom encodingAesKey of the wrong length,
// channel plugins not yet switched on, and the gateway's own update check at
// start and automatic update. The file is written only when something
// changed, so a second run right after a first finds nothing to do.
#pragma once

#include "commands/config/config_document.h"
#include "support/result.h"

namespace brimvale::config {

// Repairs `document` in place, logging each repair; answers whether anything
// changed, or an error text ("plugins.entries 不是对象", "update 不是对象",
// and for a document or `plugins` that is neither an object nor null,
// "配置文档不是对象" or "plugins 不是对象"). After an error the caller
// must not write the document.
Result<bool> repair_config_for_start(Json& document);

// Reads brimvale.json, repairs it and writes it back when something changed.
// Errors are returned, never logged here; the file is left as it was on every
// error.
Status prepare_config_for_start();

}  // namespace brimvale::config

// desktop.json, the client's own settings (LAN access for the gateway, the
// identity the panels show) and exec-approvals.json, which the client passes
// through whole without looking inside. Both are kept in the written JSON
// file form and replaced atomically under their file's lock.
#pragma once

#include <filesystem>
#include <string>

#include "commands/config/config_document.h"
#include "support/result.h"

namespace brimvale::config {

// <state dir>/desktop.json
std::filesystem::path desktop_config_path();

// get_desktop_config: the stored value, an empty object when the file does
// not exist; "读取桌面配置失败: {}" or "解析桌面配置失败: {}". Logs nothing.
Result<Json> get_desktop_config();

// save_desktop_config: deep-merges `config` into the stored value (a null
// member stores null, never removes a key; a non-object argument replaces
// the whole value) and writes the file. Broken stored content is copied aside
// first; a file that cannot be read refuses the save. Errors
// "序列化桌面配置失败: {}", "写入桌面配置失败: {}".
Status save_desktop_config(const Json& config);

}  // namespace brimvale::config

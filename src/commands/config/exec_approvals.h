// exec-approvals.json: the gateway's list of approved commands, stored and
// answered whole; the client never looks inside.
#pragma once

#include <filesystem>
#include <string>

#include "commands/config/config_document.h"
#include "support/result.h"

namespace brimvale::config {

std::filesystem::path exec_approvals_file_path();

// get_exec_approvals: the stored value, an empty object when the file does
// not exist; "读取 exec-approvals.json 失败: {}" or
// "解析 exec-approvals.json 失败: {}". Logs nothing.
Result<Json> get_exec_approvals();

// save_exec_approvals: replaces the file with `data` and answers
// "exec-approvals.json 已保存"; "序列化失败: {}" or
// "写入 exec-approvals.json 失败: {}". A stored file that cannot be read is
// never replaced, and broken stored content is copied aside first.
Result<std::string> save_exec_approvals(const Json& data);

}  // namespace brimvale::config

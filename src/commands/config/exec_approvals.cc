#include "commands/config/exec_approvals.h"

#include "platform/posix/files.h"
#include "utils/shell/paths.h"

namespace brimvale::config {
namespace {

constexpr DocumentTexts kExecApprovalsTexts{
    "读取 exec-approvals.json 失败: {}",
    "解析 exec-approvals.json 失败: {}",
    "序列化失败: {}",
    "写入 exec-approvals.json 失败: {}",
};

}  // namespace

std::filesystem::path exec_approvals_file_path() { return std::filesystem::path(utils::exec_approvals_path()); }

Result<Json> get_exec_approvals() { return read_json_document(exec_approvals_file_path(), kExecApprovalsTexts); }

Result<std::string> save_exec_approvals(const Json& data) {
  const std::filesystem::path path = exec_approvals_file_path();
  std::lock_guard lock(posix::lock_for_file(path));
  // The stored value is replaced whole; reading it first makes sure an
  // unreadable file is left alone and broken content is kept aside, and
  // gives back the numbers the page could carry only as doubles.
  auto stored = read_json_document_for_merge(path, kExecApprovalsTexts, "[Config] exec-approvals.json");
  if (!stored) return make_error(stored.error());
  Json written_value = data;
  keep_stored_numbers(written_value, stored.value());
  if (Status written = write_json_document(path, written_value, kExecApprovalsTexts); !written) {
    return make_error(written.error());
  }
  return std::string("exec-approvals.json 已保存");
}

}  // namespace brimvale::config

/*
 * Changes the model settings in two ways, both serialised on the configuration file lock.
 * switch_model runs the command line `models set` while holding that lock. set_primary_model and
 * add_available_model go through change_config, which reads the document, applies a change that
 * builds agents.defaults.<last> with ensure_agents_path, and writes it back. The *_command
 * wrappers pass the `modelId` argument on and turn each result into a command outcome.
 */
#include "commands/config/models.h"

#include <fmt/format.h>

#include <array>

#include "commands/config/config_document.h"
#include "support/log.h"
#include "support/utf8.h"
#include "utils/shell/runtime.h"

namespace brimvale::config {
namespace {

// Walks `agents` -> `agents.defaults` -> `last`, making each an object where
// it is missing or null, and answers the last one; an error names the first
// place that holds another type (the user's value is never overwritten).
Result<Json*> ensure_agents_path(Json& document, const char* last) {
  if (document.is_null()) document = Json::object();
  if (!document.is_object()) return make_error("配置格式无效：必须是 JSON 对象");
  const std::array<const char*, 3> keys{"agents", "defaults", last};
  Json* place = &document;
  std::string dotted;
  for (const char* key : keys) {
    // Builds the path used in error texts, e.g. "agents", then "agents.defaults", then
    // "agents.defaults.model".
    dotted += dotted.empty() ? key : fmt::format(".{}", key);
    auto member = object_member_for_change(*place, key, dotted);
    // The member's error is returned unchanged, so it names the first place that held another
    // type.
    if (!member.ok()) return member;
    place = *member;
  }
  return place;
}

// Reads, changes and writes the document under its lock.
template <typename Change>
Status change_config(Change&& change) {
  std::lock_guard lock(config_file_lock());
  auto document = read_config();
  if (!document.ok()) return make_error(document.error());
  // A failed change returns before the write, so the file on disk keeps its previous content.
  if (auto changed = change(*document); !changed.ok()) return changed;
  return write_config(*document);
}

}  // namespace

Status check_command_line_value(std::string_view what, std::string_view value) {
  // Only a leading "-" is refused: "--help" fails, while the empty value and "a-b" pass.
  if (!value.empty() && value.front() == '-') {
    return make_error(fmt::format("{}不能以 \"-\" 开头: {}", what, value));
  }
  return Status::success();
}

Result<std::string> switch_model(const std::string& model_id) {
  log::info(log::target::kConfig, "[切换模型] 通过 CLI 切换模型: {}", model_id);
  // A placeholder error; both branches below overwrite it before it is read.
  Result<std::string> output = make_error("");
  if (auto allowed = check_command_line_value("模型 ID", model_id); !allowed.ok()) {
    output = make_error(allowed.error());
  } else {
    // The command line rewrites brimvale.json itself: it takes its turn with
    // the client's own writers, so neither side loses the other's change.
    std::lock_guard lock(config_file_lock());
    // The lock lives only in this block, so it is released before the result is logged.
    output = utils::run_cli_command({"models", "set", model_id});
  }
  if (!output.ok()) {
    log::warn(log::target::kConfig, "[切换模型] ✗ 切换失败: {}", output.error());
    return make_error(fmt::format("切换模型失败: {}", output.error()));
  }
  // Surrounding whitespace such as the command's trailing newline is removed from both the log
  // line and the answer.
  std::string trimmed(utf8::trim(*output));
  log::info(log::target::kConfig, "[切换模型] ✓ 模型已切换: {}", trimmed);
  return trimmed;
}

Result<std::string> set_primary_model(const std::string& model_id) {
  log::info(log::target::kConfig, "[设置主模型] 设置主模型: {}", model_id);
  auto saved = change_config([&](Json& document) -> Status {
    // Makes agents.defaults.model an object if it is missing or null; primary is then set inside
    // it, replacing any earlier value.
    auto model = ensure_agents_path(document, "model");
    if (!model.ok()) return make_error(model.error());
    (**model)["primary"] = model_id;
    return Status::success();
  });
  if (!saved.ok()) return make_error(saved.error());
  log::info(log::target::kConfig, "[设置主模型] ✓ 主模型已设置为: {}", model_id);
  return fmt::format("主模型已设置为 {}", model_id);
}

Result<std::string> add_available_model(const std::string& model_id) {
  log::info(log::target::kConfig, "[添加模型] 添加模型到可用列表: {}", model_id);
  auto saved = change_config([&](Json& document) -> Status {
    auto models = ensure_agents_path(document, "models");
    if (!models.ok()) return make_error(models.error());
    (**models)[model_id] = Json::object();
    return Status::success();
  });
  if (!saved.ok()) return make_error(saved.error());
  log::info(log::target::kConfig, "[添加模型] ✓ 模型 {} 已添加", model_id);
  return fmt::format("模型 {} 已添加", model_id);
}

shell::CommandOutcome switch_model_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  // A missing `modelId` argument is handled by CommandArgs::string, whose behaviour is defined
  // elsewhere.
  return shell::CommandOutcome::from(switch_model(args.string("modelId")));
}

shell::CommandOutcome set_primary_model_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  return shell::CommandOutcome::from(set_primary_model(args.string("modelId")));
}

shell::CommandOutcome add_available_model_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  return shell::CommandOutcome::from(add_available_model(args.string("modelId")));
}

}  // namespace brimvale::config

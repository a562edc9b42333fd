/*
 * Merges one provider and its models into a parsed configuration document, or removes one, and
 * keeps the model references in agents.defaults in line. save_provider and delete_provider take
 * config_file_lock, read the document, apply merge_provider_into or remove_provider_from, stamp it
 * with touch_config_meta and write it back. The merge and the removal work only on the in-memory
 * Json. A model reference is the provider name, "/" and the model id, and the private helpers
 * match references by that prefix.
 */
#include "commands/config/providers.h"

#include <fmt/format.h>

#include <set>

#include "commands/config/config_document.h"
#include "support/log.h"
#include "support/utf8.h"

namespace brimvale::config {
namespace {

// Byte-wise prefix test; an empty prefix matches every text.
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}


// The first stored model object whose text `id` equals `id`.
const Json* find_stored_model(const Json* stored_models, const std::string& id) {
  // No stored list, or one that is not an array, means no model has stored members to keep.
  if (stored_models == nullptr || !stored_models->is_array()) return nullptr;
  for (const auto& entry : *stored_models) {
    if (!entry.is_object()) continue;
    const auto found = entry.find("id");
    // The first match wins, so a later stored entry with the same id is not carried over.
    if (found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == id) return &entry;
  }
  return nullptr;
}

// Starts from a copy of the stored entry, so members the form does not know survive. id and name
// are always replaced, and each optional member is written only when present. Example: stored
// {"id":"m","name":"Old","maxTokens":4096,"extra":1}, merged with id "m", name "New" and no max
// tokens, gives {"id":"m","name":"New","maxTokens":4096,"extra":1}.
Json merge_model(const Json* stored, const ModelConfig& model) {
  Json entry = stored != nullptr ? *stored : Json::object();
  entry["id"] = model.id;
  entry["name"] = model.name;
  if (model.api) entry["api"] = *model.api;
  // An empty input list leaves the stored one in place, so the form cannot clear it.
  if (!model.input.empty()) entry["input"] = model.input;
  if (model.context_window) entry["contextWindow"] = *model.context_window;
  if (model.max_tokens) entry["maxTokens"] = *model.max_tokens;
  if (model.reasoning) entry["reasoning"] = *model.reasoning;
  // Replaces the stored cost wholesale with all four prices, dropping any other stored cost
  // members.
  if (model.cost) {
    entry["cost"] = Json{{"input", model.cost->input},
                         {"output", model.cost->output},
                         {"cacheRead", model.cost->cache_read},
                         {"cacheWrite", model.cost->cache_write}};
  }
  return entry;
}

// Removes `primary` from agents.defaults.model when it names a model of the
// provider that `keep` does not hold.
void drop_stale_primary(Json& document, const std::string& prefix, const std::set<std::string>& keep) {
  const Json::json_pointer model_pointer("/agents/defaults/model");
  if (!document.contains(model_pointer)) return;
  Json& model = document.at(model_pointer);
  if (!model.is_object()) return;
  const auto primary = model.find("primary");
  if (primary == model.end() || !primary->is_string()) return;
  const auto& id = primary->get_ref<const std::string&>();
  // Example with prefix "acme/" and keep {"acme/b"}: a primary of "acme/a" is erased, "acme/b"
  // stays, and "other/a" stays because it belongs to another provider.
  if (starts_with(id, prefix) && keep.count(id) == 0) model.erase("primary");
}

// Null when the list is missing or not an object, including the null that merge_provider_into
// leaves alone; callers then skip the list.
Json* available_models(Json& document) {
  const Json::json_pointer pointer("/agents/defaults/models");
  if (!document.contains(pointer)) return nullptr;
  Json& models = document.at(pointer);
  return models.is_object() ? &models : nullptr;
}

// Keys of agents.defaults.models that begin with the provider prefix and
// are not kept.
std::vector<std::string> provider_model_keys(const Json& models, const std::string& prefix,
                                             const std::set<std::string>& keep) {
  // Keys are collected here and erased by the caller afterwards, because erasing from the object
  // while walking items() would invalidate the walk.
  std::vector<std::string> keys;
  for (const auto& item : models.items()) {
    if (starts_with(item.key(), prefix) && keep.count(item.key()) == 0) keys.push_back(item.key());
  }
  return keys;
}

}  // namespace

Status merge_provider_into(Json& document, const ProviderToSave& provider) {
  // A null document, such as an empty configuration, is treated as an empty object.
  if (document.is_null()) document = Json::object();
  if (!document.is_object()) return make_error("配置格式无效：必须是 JSON 对象");

  // Check every place before changing any, so a refusal leaves nothing half done.
  for (const auto* pointer : {"/models", "/models/providers", "/agents", "/agents/defaults"}) {
    // Parents are listed before their children, so a non-object `models` is reported before
    // anything inside it is looked at.
    const Json::json_pointer place(pointer);
    if (document.contains(place) && !document.at(place).is_object() && !document.at(place).is_null()) {
      // Drops the leading "/" and turns the rest into dots, e.g. "/models/providers" becomes
      // "models.providers" in the error.
      std::string dotted = std::string(pointer + 1);
      for (auto& c : dotted) c = c == '/' ? '.' : c;
      return make_error(fmt::format("{} 不是对象", dotted));
    }
  }
  // After the check above these cannot fail.
  Json* models_section = *object_member_for_change(document, "models", "models");
  Json* providers = *object_member_for_change(*models_section, "providers", "models.providers");
  Json* agents = *object_member_for_change(document, "agents", "agents");
  Json* defaults = *object_member_for_change(*agents, "defaults", "agents.defaults");
  // When `models` is null, the sync of the available list below is skipped, because
  // available_models ignores non-objects.
  if (!defaults->contains("models")) (*defaults)["models"] = Json::object();  // a null stays null

  const auto stored = providers->find(provider.provider_name);
  // A stored provider that is not an object is replaced rather than merged.
  const bool stored_is_object = stored != providers->end() && stored->is_object();
  Json working = stored_is_object ? *stored : Json::object();
  const Json* stored_models = nullptr;
  if (stored_is_object) {
    const auto found = stored->find("models");
    if (found != stored->end() && found->is_array()) stored_models = &*found;
  }

  // Built in the form's order; stored models whose ids the form does not list are dropped from the
  // provider.
  Json new_models = Json::array();
  for (const auto& model : provider.models) {
    new_models.push_back(merge_model(find_stored_model(stored_models, model.id), model));
  }
  working["baseUrl"] = provider.base_url;
  working["api"] = provider.api_type;
  working["models"] = std::move(new_models);
  // A key that is only white space, like no key at all, keeps whatever apiKey was stored. A
  // non-blank key is stored as given, untrimmed.
  if (provider.api_key && !utf8::trim(*provider.api_key).empty()) working["apiKey"] = *provider.api_key;
  (*providers)[provider.provider_name] = std::move(working);

  // Example: provider "acme" with models "a" and "b" gives prefix "acme/" and full ids
  // {"acme/a","acme/b"}; a repeated model id collapses into one entry of the set.
  const std::string prefix = provider.provider_name + "/";
  std::set<std::string> full_ids;
  for (const auto& model : provider.models) full_ids.insert(prefix + model.id);
  if (Json* available = available_models(document)) {
    // First removes this provider's references that are no longer kept. Then each kept id is added
    // as an empty object only if missing, so existing per-model settings stay.
    for (const auto& key : provider_model_keys(*available, prefix, full_ids)) available->erase(key);
    for (const auto& full_id : full_ids) {
      if (!available->contains(full_id)) (*available)[full_id] = Json::object();
    }
  }
  // Runs even when the available list is absent, because the primary lives in a different member.
  drop_stale_primary(document, prefix, full_ids);
  return Status::success();
}

// Never fails and never creates members. Each place is changed only when it exists as an object,
// and an unknown name changes nothing.
void remove_provider_from(Json& document, const std::string& provider_name) {
  const Json::json_pointer providers_pointer("/models/providers");
  if (document.contains(providers_pointer)) {
    Json& providers = document.at(providers_pointer);
    if (providers.is_object()) providers.erase(provider_name);
  }
  const std::string prefix = provider_name + "/";
  if (Json* available = available_models(document)) {
    // An empty keep set removes every reference that starts with the prefix.
    for (const auto& key : provider_model_keys(*available, prefix, {})) available->erase(key);
  }
  drop_stale_primary(document, prefix, {});
}

// The checks run in this order, so "  " is reported as empty and "a/b" as holding "/". " acme" is
// reported as having white space at an end, because trimming shortens it.
Status check_provider_name(std::string_view name) {
  if (utf8::trim(name).empty()) return make_error("供应商名称不能为空");
  if (name.find('/') != std::string_view::npos) return make_error("供应商名称不能包含 \"/\"");
  if (utf8::trim(name).size() != name.size()) return make_error("供应商名称首尾不能有空白字符");
  return Status::success();
}

Result<std::string> save_provider(const ProviderToSave& provider) {
  log::info(log::target::kConfig, "[保存 Provider] 保存 Provider: {} ({} 个模型)", provider.provider_name,
            provider.models.size());
  // The name is the part of every model reference before "/": one that
  // cannot stand there would make every reference to its models wrong.
  if (Status named = check_provider_name(provider.provider_name); !named.ok()) return make_error(named.error());
  // Held until return, so no other holder of config_file_lock can write between this read and the
  // write below.
  std::lock_guard lock(config_file_lock());
  auto document = read_config();
  if (!document.ok()) return make_error(document.error());
  // A structural refusal returns before writing, so the file stays as it was.
  if (auto merged = merge_provider_into(*document, provider); !merged.ok()) return make_error(merged.error());
  // Stamped only after a successful merge.
  touch_config_meta(*document);
  if (auto written = write_config(*document); !written.ok()) return make_error(written.error());
  log::info(log::target::kConfig, "[保存 Provider] ✓ Provider {} 保存成功", provider.provider_name);
  return fmt::format("Provider {} 已保存", provider.provider_name);
}

// The name is not run through check_provider_name; whatever matches it exactly, or by its "/"
// prefix, is removed.
Result<std::string> delete_provider(const std::string& provider_name) {
  log::info(log::target::kConfig, "[删除 Provider] 删除 Provider: {}", provider_name);
  std::lock_guard lock(config_file_lock());
  auto document = read_config();
  if (!document.ok()) return make_error(document.error());
  // Stamping would replace a document that is not an object; leave it alone.
  if (!document->is_object() && !document->is_null()) return make_error("配置格式无效：必须是 JSON 对象");
  // The file is written even when nothing matched, which still refreshes the stamp.
  remove_provider_from(*document, provider_name);
  touch_config_meta(*document);
  if (auto written = write_config(*document); !written.ok()) return make_error(written.error());
  log::info(log::target::kConfig, "[删除 Provider] ✓ Provider {} 已删除", provider_name);
  return fmt::format("Provider {} 已删除", provider_name);
}

shell::CommandOutcome save_provider_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  // duplicate_members lists the members that the argument text named twice, which the parsed Json
  // alone cannot show. decode_model_configs turns them into "duplicate field" reasons.
  auto models = decode_model_configs(args.json("models"), args.duplicate_members("models"));
  if (!models.ok()) {
    return shell::CommandOutcome::failure(
        fmt::format("invalid args `models` for command `save_provider`: {}", models.error()));
  }
  // Aggregate order follows ProviderToSave: name, base URL, optional key, API type, models.
  ProviderToSave provider{args.string("providerName"), args.string("baseUrl"), args.optional_string("apiKey"),
                          args.string("apiType"), std::move(models).value()};
  return shell::CommandOutcome::from(save_provider(provider));
}

shell::CommandOutcome delete_provider_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  return shell::CommandOutcome::from(delete_provider(args.string("providerName")));
}

}  // namespace brimvale::config

#include "shell/command.h"

namespace brimvale::shell {
namespace {

const nlohmann::json& null_value() {
  static const nlohmann::json null;
  return null;
}

}  // namespace

bool CommandArgs::has(std::string_view key) const {
  const auto found = values_.find(key);
  return (found != values_.end() && !found->second.is_null()) || channels_.count(key) > 0;
}

const std::string& CommandArgs::string(std::string_view key) const {
  return values_.find(key)->second.get_ref<const std::string&>();
}

std::optional<std::string> CommandArgs::optional_string(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return string(key);
}

std::uint16_t CommandArgs::u16(std::string_view key) const {
  return values_.find(key)->second.get<std::uint16_t>();
}

std::optional<std::uint16_t> CommandArgs::optional_u16(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return u16(key);
}

std::uint32_t CommandArgs::u32(std::string_view key) const {
  return values_.find(key)->second.get<std::uint32_t>();
}

std::optional<std::uint32_t> CommandArgs::optional_u32(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return u32(key);
}

const nlohmann::json& CommandArgs::json(std::string_view key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? null_value() : found->second;
}

std::vector<std::string> CommandArgs::duplicate_members(std::string_view key) const {
  const std::string prefix = "/" + std::string(key);
  std::vector<std::string> inside;
  for (const auto& pointer : duplicates_) {
    if (pointer.size() > prefix.size() && pointer.compare(0, prefix.size(), prefix) == 0 &&
        pointer[prefix.size()] == '/') {
      inside.push_back(pointer.substr(prefix.size()));
    }
  }
  return inside;
}

std::shared_ptr<EventChannel> CommandArgs::channel(std::string_view key) const {
  const auto found = channels_.find(key);
  return found == channels_.end() ? nullptr : found->second;
}

void CommandArgs::set(std::string_view key, nlohmann::json value) {
  values_.insert_or_assign(std::string(key), std::move(value));
}

void CommandArgs::set_channel(std::string_view key, std::shared_ptr<EventChannel> channel) {
  channels_.insert_or_assign(std::string(key), std::move(channel));
}

}  // namespace brimvale::shell

#include "support/redact.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace brimvale::redact {
namespace {

std::string normalised(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '_' || c == '-') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_url_char_end(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         std::isspace(static_cast<unsigned char>(c));
}

template <typename JsonT>
JsonT redact_json(const JsonT& value, bool secret) {
  if (value.is_object()) {
    JsonT out = JsonT::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      out[it.key()] = redact_json(it.value(), secret || is_secret_member_name(it.key()));
    }
    return out;
  }
  if (value.is_array()) {
    JsonT out = JsonT::array();
    for (const auto& element : value) out.push_back(redact_json(element, secret));
    return out;
  }
  if (secret && (value.is_string() || value.is_number())) return JsonT(kMask);
  if (value.is_string()) return JsonT(text(value.template get_ref<const std::string&>()));
  return value;
}

}  // namespace

bool is_secret_member_name(std::string_view name) {
  const std::string n = normalised(name);
  // An "env" member holds variables for child processes: all of it is secret.
  if (n == "env") return true;
  static constexpr std::array<std::string_view, 12> kSecretSuffixes = {
      "token",      "secret",   "password",   "passwd",     "apikey",     "aeskey",
      "privatekey", "accesskey", "credential", "credentials", "authorization", "cookie"};
  return std::any_of(kSecretSuffixes.begin(), kSecretSuffixes.end(),
                     [&](std::string_view suffix) { return ends_with(n, suffix); });
}

nlohmann::json json_value(const nlohmann::json& value) { return redact_json(value, false); }
nlohmann::ordered_json json_value(const nlohmann::ordered_json& value) {
  return redact_json(value, false);
}

std::string text(std::string_view input) {
  std::string out(input);
  // Credentials inside URLs: scheme://user:password@host -> scheme://***@host.
  for (std::size_t pos = out.find("://"); pos != std::string::npos; pos = out.find("://", pos)) {
    const std::size_t start = pos + 3;
    std::size_t end = start;
    while (end < out.size() && !is_url_char_end(out[end])) ++end;
    const std::size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= start && at < end) {
      out.replace(start, at - start, kMask);
      pos = start + kMask.size() + 1;
    } else {
      pos = end;
    }
  }
  // token=... after '#', '?' or '&' (dashboard URLs carry the gateway token).
  for (std::size_t pos = out.find("token="); pos != std::string::npos;
       pos = out.find("token=", pos + 1)) {
    if (pos == 0 || (out[pos - 1] != '#' && out[pos - 1] != '?' && out[pos - 1] != '&')) continue;
    const std::size_t start = pos + 6;
    std::size_t end = start;
    while (end < out.size() && out[end] != '&' && out[end] != '"' && out[end] != '\'' &&
           !std::isspace(static_cast<unsigned char>(out[end])))
      ++end;
    if (end > start) out.replace(start, end - start, kMask);
  }
  return out;
}

}  // namespace brimvale::redact

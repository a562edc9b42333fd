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

// Credentials inside URLs: scheme://user:password@host -> scheme://***@host.
// One pass: an authority ends where a URL part ends, and the next "://" is
// looked for from its last character on, since a list such as
// "http://a,https://u:p@b" runs the second scheme into the first authority.
std::string mask_url_credentials(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t copied = 0;
  for (std::size_t pos = in.find("://"); pos != std::string_view::npos;) {
    const std::size_t start = pos + 3;
    std::size_t end = start;
    std::size_t last_at = std::string_view::npos;
    for (; end < in.size() && !is_url_char_end(in[end]); ++end) {
      if (in[end] == '@') last_at = end;
    }
    if (last_at != std::string_view::npos) {
      out.append(in.substr(copied, start - copied));
      out.append(kMask);
      copied = last_at;
    }
    pos = in.find("://", end > start ? end - 1 : start);
  }
  out.append(in.substr(copied));
  return out;
}

// token=... after '#', '?' or '&' (dashboard URLs carry the gateway token).
std::string mask_token_parameters(std::string_view in) {
  static constexpr std::string_view kName = "token=";
  std::string out;
  out.reserve(in.size());
  std::size_t copied = 0;
  for (std::size_t pos = in.find(kName); pos != std::string_view::npos; pos = in.find(kName, pos + 1)) {
    if (pos == 0 || (in[pos - 1] != '#' && in[pos - 1] != '?' && in[pos - 1] != '&')) continue;
    const std::size_t start = pos + kName.size();
    std::size_t end = start;
    while (end < in.size() && in[end] != '&' && in[end] != '"' && in[end] != '\'' &&
           !std::isspace(static_cast<unsigned char>(in[end])))
      ++end;
    if (end == start) continue;
    out.append(in.substr(copied, start - copied));
    out.append(kMask);
    copied = end;
    pos = end - 1;
  }
  out.append(in.substr(copied));
  return out;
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

std::string text(std::string_view input) { return mask_token_parameters(mask_url_credentials(input)); }

}  // namespace brimvale::redact

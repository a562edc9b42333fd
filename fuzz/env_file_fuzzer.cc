// The env file's reader and writers on a real file. Input: a key line, a
// value line, then the file's text. A write the writers accept must read back
// (for values that neither begin nor end with a quote), and a removal must
// leave no value behind.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fuzz_check.h"
#include "utils/shell/env_file.h"

namespace {

const std::string& scratch_file() {
  static const std::string path = [] {
    char dir[] = "/tmp/brimvale-fuzz-env-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    return std::string(dir) + "/env";
  }();
  return path;
}

void write_file(const std::string& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brimvale;
  std::string_view text = fuzz::input_text(data, size);
  const std::string key(fuzz::take_line(text));
  const std::string value(fuzz::take_line(text));
  const std::string& path = scratch_file();
  write_file(path, text);

  (void)utils::load_env_file_at(path);
  (void)utils::get_env_file_value(path, key);
  if (utils::set_env_file_value(path, key, value).ok()) {
    const bool quoted = !value.empty() && (value.front() == '"' || value.front() == '\'' || value.back() == '"' ||
                                           value.back() == '\'');
    const auto read = utils::get_env_file_value(path, key);
    fuzz::check(read.has_value(), "a written key is found");
    fuzz::check(quoted || *read == value, "a written value reads back");
    fuzz::check(utils::load_env_file_at(path).count(key) == 1, "the whole-file reader sees the key");
  }
  if (utils::remove_env_file_value(path, key).ok()) {
    fuzz::check(!utils::get_env_file_value(path, key).has_value(), "a removed key is gone");
  }
  std::filesystem::remove(path);
  return 0;
}

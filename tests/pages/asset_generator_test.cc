// The build-time generator (tools/generate-asset-table.mjs) on a small
// fixture: what it embeds comes back byte for byte, the digests are those a
// browser computes, an edited page gets a new digest, output is
// deterministic and a name in two roots is refused.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture_table.h"
#include "test_environment.h"

namespace brimvale::pages {
namespace {

namespace fs = std::filesystem;
using brimvale::testing::read_text_file;
using brimvale::testing::sandbox_dir;
using brimvale::testing::write_text_file;

// The build supplies this directory; its own and ui subdirectories are the generator's input roots
// in these tests.
const fs::path kFixture = BRIMVALE_PAGES_FIXTURE_DIR;

struct RunResult {
  int exit_code;
  std::string output;  // standard output and error
};

// Runs the generator through the shell with both outputs captured.
RunResult run_generator(const std::vector<fs::path>& roots, const fs::path& out_dir) {
  // Each path is wrapped in single quotes so that spaces in it survive the shell.
  std::string command = std::string("'") + BRIMVALE_NODE_PATH + "' '" +
                        (brimvale::testing::source_dir() / "tools/generate-asset-table.mjs").string() +
                        "' --symbol kTable";
  for (const auto& root : roots) command += " --root '" + root.string() + "'";
  command += " --out '" + (out_dir / "table.cc").string() + "' --manifest '" +
             (out_dir / "table.json").string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  // pclose gives a wait status. Anything but a normal exit, including the -1 used when popen
  // failed, becomes exit code -1, which matches neither the 0 nor the 1 the tests expect.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Builds a CSP hash source, the quoted 'sha256-<base64>' form with standard padded base64, in the
// form the table's digests are compared against.
std::string sha256_source(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // ENCODED_LEN counts the terminating NUL: the 32 digest bytes give 44 characters plus one.
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + base64 + "'";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // Resumes after the inserted text, so a replacement that contains from is not matched again. For
  // example, "<STYLE " becomes "<STYLE nonce=... ", which starts with "<STYLE " and would
  // otherwise be replaced forever.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(AssetGenerator, EveryFixtureFileComesBackWithOnlyTheStylePlaceholderAdded) {
  const EmbeddedAssetTable table = testing::fixture_table();
  std::vector<std::string> expected_keys;
  for (const char* root : {"own", "ui"}) {
    for (const auto& file : fs::recursive_directory_iterator(kFixture / root)) {
      if (!file.is_regular_file()) continue;
      // A key is the path below its root with forward slashes and a leading "/"; for example
      // ui/assets/app.js becomes /assets/app.js.
      const std::string key = "/" + fs::relative(file.path(), kFixture / root).generic_string();
      expected_keys.push_back(key);
      std::string plain = read_text_file(file.path());
      // The generator changes only HTML pages. A bare <style> and an upper-case <STYLE with
      // attributes both get the nonce placeholder, which serving later replaces.
      if (key.ends_with(".html")) {
        plain = replace_all(plain, "<style>", "<style nonce=\"__BRIMVALE_STYLE_NONCE__\">");
        plain = replace_all(plain, "<STYLE ", "<STYLE nonce=\"__BRIMVALE_STYLE_NONCE__\" ");
      }
      // The outer optional is empty for an unknown key; the inner result may carry an error, which
      // is printed on failure.
      const auto stored = table.lookup(key);
      ASSERT_TRUE(stored.has_value()) << key;
      ASSERT_TRUE(stored->ok()) << key << ": " << stored->error();
      EXPECT_EQ(stored->value(), plain) << key;
    }
  }
  // Sorted because the directory walk has no set order. The comparison then shows the table holds
  // every file of both roots and nothing else.
  std::sort(expected_keys.begin(), expected_keys.end());
  const auto keys = table.keys();
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), expected_keys);
  EXPECT_FALSE(table.lookup("/SPLASH.HTML").has_value()) << "keys are case-sensitive";
}

TEST(AssetGenerator, DigestsCoverInlineScriptsWithBrowserNewlinesAndEveryScriptFile) {
  const EmbeddedAssetTable table = testing::fixture_table();
  const std::string module_digest = sha256_source(read_text_file(kFixture / "ui/assets/app.js"));
  // The index page's inline script is written with CR LF; the HTML parser
  // makes LF of it before the browser hashes it. The module with a src
  // attribute has no inline digest.
  const std::string inline_script =
      "\n  // Written with CR LF line ends; browsers hash it with LF.\n  window.__fixtureInline = \"ran\";\n";
  // The page's own inline digest comes first, then the digest of the script file.
  const auto index = table.script_digests("/index.html");
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0], sha256_source(inline_script));
  EXPECT_EQ(index[1], module_digest);

  // The commented-out script of the splash page is not a script.
  const auto splash = table.script_digests("/splash.html");
  // Two digests: the one real inline script, then the module's, since a script inside an HTML
  // comment is skipped.
  ASSERT_EQ(splash.size(), 2u);
  EXPECT_EQ(splash[0],
            sha256_source("document.getElementById('out').textContent = 'splash ran';"));

  // A page without inline scripts gets the global digests only.
  EXPECT_EQ(table.script_digests("/docs/index.html"), std::vector<std::string_view>{module_digest});
  // An unknown page is not an error; it gets the same global digests as a page without inline
  // scripts.
  EXPECT_EQ(table.script_digests("/not-there.html"), std::vector<std::string_view>{module_digest});
}

TEST(AssetGenerator, AnEditedPageGetsANewDigestAndOutputIsDeterministic) {
  // The fixture is copied into the sandbox so that the edit below never touches the shared fixture
  // that other tests read.
  const fs::path roots = sandbox_dir() / "roots";
  fs::create_directories(roots);
  fs::copy(kFixture / "own", roots / "own", fs::copy_options::recursive);
  fs::copy(kFixture / "ui", roots / "ui", fs::copy_options::recursive);
  const fs::path first = sandbox_dir() / "first";
  const fs::path second = sandbox_dir() / "second";
  const fs::path edited = sandbox_dir() / "edited";
  for (const auto& dir : {first, second, edited}) fs::create_directories(dir);

  ASSERT_EQ(run_generator({roots / "own", roots / "ui"}, first).exit_code, 0);
  ASSERT_EQ(run_generator({roots / "own", roots / "ui"}, second).exit_code, 0);
  // Two runs on the same input must give byte-identical source and manifest.
  EXPECT_EQ(read_text_file(first / "table.cc"), read_text_file(second / "table.cc"));
  EXPECT_EQ(read_text_file(first / "table.json"), read_text_file(second / "table.json"));

  const fs::path page = roots / "own/splash.html";
  write_text_file(page, replace_all(read_text_file(page), "'splash ran'", "'splash edited'"));
  ASSERT_EQ(run_generator({roots / "own", roots / "ui"}, edited).exit_code, 0);

  const auto before = nlohmann::json::parse(read_text_file(first / "table.json"));
  const auto after = nlohmann::json::parse(read_text_file(edited / "table.json"));
  EXPECT_NE(before["pageScriptDigests"]["/splash.html"], after["pageScriptDigests"]["/splash.html"]);
  EXPECT_EQ(after["pageScriptDigests"]["/splash.html"][0],
            sha256_source("document.getElementById('out').textContent = 'splash edited';"));
  // Only the edited page's digests move; other pages and the global digests stay as they were.
  EXPECT_EQ(before["pageScriptDigests"]["/index.html"], after["pageScriptDigests"]["/index.html"]);
  EXPECT_EQ(before["globalScriptDigests"], after["globalScriptDigests"]);
}

TEST(AssetGenerator, RootsMergeAndANameInBothIsRefused) {
  const fs::path out = sandbox_dir() / "out";
  fs::create_directories(out);
  // A missing root holds nothing: the control UI build may not exist yet.
  const auto only_own = run_generator({kFixture / "own", sandbox_dir() / "no-such-root"}, out);
  ASSERT_EQ(only_own.exit_code, 0) << only_own.output;
  const auto manifest = nlohmann::json::parse(read_text_file(out / "table.json"));
  ASSERT_EQ(manifest["entries"].size(), 1u);
  EXPECT_EQ(manifest["entries"][0]["key"], "/splash.html");

  const fs::path clash = sandbox_dir() / "clash";
  write_text_file(clash / "splash.html", "<p>another splash</p>");
  // Removes the previous run's output, so the check below shows that the refused run wrote no
  // table rather than finding the old one.
  fs::remove(out / "table.cc");
  const auto refused = run_generator({kFixture / "own", clash}, out);
  // A clash ends with exit code 1, and the output names the clashing key.
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.output.find("/splash.html is present in two roots"), std::string::npos)
      << refused.output;
  EXPECT_FALSE(fs::exists(out / "table.cc"));
}

}  // namespace
}  // namespace brimvale::pages

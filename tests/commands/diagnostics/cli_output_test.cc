// The two filters of command-line output: colour sequences out, and the
// JSON part found among banner and warning lines.
#include "commands/diagnostics/cli_output.h"

#include <gtest/gtest.h>

namespace brimvale::diagnostics {
namespace {

// The rows pin down strip_csi_sequences. ESC followed by "[" is removed together with everything
// up to and including the next letter. ESC followed by anything else loses only the ESC. Multibyte
// UTF-8 text on either side survives byte for byte.
TEST(StripCsiSequences, DropsControlSequencesAndLoneEscapes) {
  struct Row {
    const char* input;
    const char* expected;
  };
  const Row rows[] = {
      {"\x1b[32mok\x1b[39m", "ok"},
      {"\x1b[1;31mred\x1b[0m plain", "red plain"},
      {"a\x1b[2Kb", "ab"},                   // erase line
      {"no letter \x1b[12;", "no letter "},  // an unfinished sequence takes the rest
      {"\x1b(Bx", "(Bx"},                    // not a "[": only the ESC goes
      {"\x1b\x1b[31mx", "x"},                // a second ESC starts its own sequence
      {"end\x1b", "end"},
      {"中文\x1b[33m⚠\x1b[0m", "中文⚠"},
      {"", ""},
  };
  // Streaming the input into the failure message names the failing row, since several expected
  // values are short or empty.
  for (const auto& row : rows) EXPECT_EQ(strip_csi_sequences(row.input), row.expected) << row.input;
}

// Together the rows fix the rule. Input is split into lines, and a CR before LF goes with the
// break. The document opens at the first line starting, after blanks, with "{" or with "[" before
// a digit; a lone "[", "[" before a letter and a one-line string array do not open. It runs to the
// last later line ending, before blanks, in "}" or "]". Lines are rejoined with "\n" and keep
// their own spaces.
TEST(ExtractJsonOutput, FindsTheDocumentAmongOtherLines) {
  struct Row {
    const char* name;
    const char* output;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"whole object", "{\n  \"ok\": true\n}\n", "{\n  \"ok\": true\n}"},
      {"runtime warning before, empty line after",
       "(node:4242) ExperimentalWarning: SQLite is an experimental feature\n{\n  \"ok\": true\n}\n\n",
       "{\n  \"ok\": true\n}"},
      {"banner around, coloured",
       "\x1b[36m🦞 Brimvale 2026.1\x1b[39m\n{\"channels\": {}}\n\x1b[2mDone.\x1b[22m\n", "{\"channels\": {}}"},
      {"CRLF breaks belong to the break", "Warning\r\n{\r\n  \"a\": 1\r\n}\r\n", "{\n  \"a\": 1\n}"},
      {"lines are kept untrimmed", "  {\n    \"a\": [1,\n  2]\n  }  \n", "  {\n    \"a\": [1,\n  2]\n  }  "},
      {"the last closing line wins", "{\"a\": 1}\ntrailer {x}\n", "{\"a\": 1}\ntrailer {x}"},
      {"a lone \"[\" opens nothing: the first object line does", "[\n  {\"id\": 1}\n]\n", "  {\"id\": 1}\n]"},
      {"array of numbers opens", "[1,\n2\n]", "[1,\n2\n]"},
      {"a one-line array has no closing line", "[\"a\", \"b\"]\n", std::nullopt},
      {"\"[\" followed by a letter is no opening", "[info] starting\n}\n", std::nullopt},
      {"closing before opening", "}\n{\n", std::nullopt},
      {"no JSON at all", "Error: gateway not reachable\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"one character \"[\" is no opening", "[\n]\n", std::nullopt},
  };
  // A missing document must compare as nullopt rather than an empty string, which the empty-output
  // row checks directly.
  for (const auto& row : rows) EXPECT_EQ(extract_json_output(row.output), row.expected) << row.name;
}

}  // namespace
}  // namespace brimvale::diagnostics

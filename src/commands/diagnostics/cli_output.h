// Cleaning the gateway's command-line output before it is judged: terminal
// colour sequences out, and the JSON document found among the warning and
// banner lines the interface prints around it. Pure functions on text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brimvale::diagnostics {

// `text` without ESC characters: an ESC followed by "[" drops everything up
// to and including the next ASCII letter (the rest of the text when none
// follows); any other ESC drops only itself.
std::string strip_csi_sequences(std::string_view text);

// The lines of the JSON part of a command-line output, after
// strip_csi_sequences: from the first line that (trimmed) opens an object,
// or an array whose second character is `"`, `[`, `{` or a digit, through the
// last line that (trimmed) is "]", "},", "]," or ends with "}". Lines are
// split at "\n" (a "\r" before it belongs to the break) and joined with "\n",
// untrimmed. None when either line is missing or the end comes first.
std::optional<std::string> extract_json_output(std::string_view text);

// `text` trimmed of white space, or none when absent or empty after trimming.
std::optional<std::string> non_empty_text(const std::optional<std::string>& text);

}  // namespace brimvale::diagnostics

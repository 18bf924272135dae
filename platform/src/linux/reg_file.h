#pragma once

// The text form of the file-backed registry: the .reg export format of
// Windows' registry editor, version 5.00.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Tickstone\Orl]
//   "color"="#cc9933"
//   "size"=dword:0000005a
//   "other"=hex(b):01,00,00,00,00,00,00,00
//
// Strings appear quoted only when they are one NUL-terminated line of valid
// UTF-16 without control characters; everything else is written in hex with
// its type, so every value survives a round trip byte for byte.
//
// Comment lines (";...") that a person wrote stay with the key or value below
// them, or at the end of the file, and a file with CRLF line ends keeps them;
// blank lines and indentation are not kept.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/platform/registry.h"

namespace tickstone::platform::reg_file {

inline constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

struct NamedValue {
  std::string name;  // "" is the key's default value, written "@".
  RegistryValue value;
  std::vector<std::string> comments;  // The lines above the value, each with its ";".

  friend bool operator==(const NamedValue&, const NamedValue&) = default;
};

struct Key {
  std::string path;  // Full path with its root, "HKEY_CURRENT_USER\Software\...".
  std::vector<NamedValue> values;
  std::vector<std::string> comments;  // The lines above the key's "[...]" line.

  friend bool operator==(const Key&, const Key&) = default;
};

struct Document {
  std::vector<Key> keys;                       // In file order.
  std::vector<std::string> header_comments;    // Comment lines above the header line.
  std::vector<std::string> trailing_comments;  // Comment lines after the last value.
  bool crlf = false;                           // The file's line ends are "\r\n".

  [[nodiscard]] const Key* find_key(std::string_view path) const;
  [[nodiscard]] Key* find_key(std::string_view path);
  // True when the key, or a key below it, is in the document.
  [[nodiscard]] bool has_key(std::string_view path) const;
  // The key, added with each missing parent below the root when absent.
  Key& ensure_key(std::string_view path);

  friend bool operator==(const Document&, const Document&) = default;
};

// Key and value names compare as Windows compares them; only ASCII letters
// are folded here.
[[nodiscard]] bool names_equal(std::string_view a, std::string_view b);

// A key path of non-empty parts between "\", each valid UTF-8 without control
// characters and at most 255 UTF-16 units long.
[[nodiscard]] bool is_valid_key_path(std::string_view path);
// A value name: valid UTF-8 without control characters, at most 16383 UTF-16 units.
[[nodiscard]] bool is_valid_value_name(std::string_view name);

// Where and why a text is not a well-formed file.
struct ParseError {
  std::size_t line = 0;  // From 1; 0 when the text as a whole is at fault.
  std::string_view reason;

  friend bool operator==(const ParseError&, const ParseError&) = default;
};

// The document, or where the text is not a well-formed file (it is then
// treated as corrupt). UTF-8 with or without a byte-order mark and UTF-16LE
// with one (as the Windows registry editor writes it) are read. Each byte of
// hex data has two digits: a value cut off in the middle ("...,00,0" or
// "...,00,") is malformed, not shorter.
[[nodiscard]] std::expected<Document, ParseError> parse(std::string_view bytes);

// UTF-8 without a byte-order mark, with the document's line ends.
[[nodiscard]] std::string format(const Document& document);

NamedValue* find_value(Key& key, std::string_view name);
const NamedValue* find_value(const Key& key, std::string_view name);

}  // namespace tickstone::platform::reg_file

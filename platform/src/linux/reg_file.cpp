#include "linux/reg_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "tickstone/platform/utf16.h"

namespace tickstone::platform::reg_file {
namespace {

constexpr std::size_t kMaxKeyPartUnits = 255;
constexpr std::size_t kMaxValueNameUnits = 16383;
constexpr std::size_t kLineWidth = 78;

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), fold);
  return out;
}

bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool is_name_text(std::string_view text, std::size_t max_units) {
  if (has_control_character(text)) return false;
  const auto units = utf8_to_utf16(text);
  return units.has_value() && units->size() <= max_units;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (is_blank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

void skip_blanks(std::string_view& text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
}

bool skip_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// One to `max_digits` hexadecimal digits.
std::optional<std::uint32_t> parse_hex_number(std::string_view& text, std::size_t max_digits) {
  std::uint32_t value = 0;
  std::size_t digits = 0;
  while (!text.empty() && digits < max_digits) {
    const auto digit = hex_digit(text.front());
    if (!digit) break;
    value = (value << 4) | *digit;
    text.remove_prefix(1);
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// A quoted text with the format's two escapes, \\ and \". The registry editor
// keeps any other backslash as it stands, and so does this.
std::optional<std::string> parse_quoted(std::string_view& text) {
  if (!skip_prefix(text, "\"")) return std::nullopt;
  std::string out;
  while (!text.empty()) {
    const char c = text.front();
    text.remove_prefix(1);
    if (c == '"') return out;
    if (c == '\\' && !text.empty() && (text.front() == '\\' || text.front() == '"')) {
      out.push_back(text.front());
      text.remove_prefix(1);
      continue;
    }
    out.push_back(c);
  }
  return std::nullopt;
}

// Lower-case hexadecimal with at least `digits` digits.
std::string hex_text(std::uint32_t number, int digits) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  while (number != 0 || static_cast<int>(out.size()) < digits) {
    out.insert(out.begin(), kDigits[number & 0xF]);
    number >>= 4;
  }
  return out;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// "xx,xx,..." with blanks allowed around the bytes and an empty list
// allowed. The registry editor ends each line of a long value with a comma
// before its "\", which the caller has already joined, so a comma or a single
// digit at the very end is a value cut off, not a shorter one. One pass over
// the characters: values of several hundred kilobytes are read here.
std::optional<std::vector<std::byte>> parse_hex_bytes(std::string_view text) {
  std::vector<std::byte> out;
  out.reserve(text.size() / 3 + 1);
  const char* p = text.data();
  const char* const end = p + text.size();
  auto skip = [&] {
    while (p != end && (*p == ' ' || *p == '\t')) ++p;
  };
  skip();
  if (p == end) return out;
  while (true) {
    if (end - p < 2) return std::nullopt;
    const auto high = hex_digit(p[0]);
    const auto low = hex_digit(p[1]);
    if (!high || !low) return std::nullopt;
    out.push_back(static_cast<std::byte>((*high << 4) | *low));
    p += 2;
    skip();
    if (p == end) return out;
    if (*p != ',') return std::nullopt;
    ++p;
    skip();
  }
}

std::optional<RegistryValue> parse_data(std::string_view text) {
  text = trim(text);
  if (text.starts_with('"')) {
    auto string = parse_quoted(text);
    if (!string || !trim(text).empty()) return std::nullopt;
    auto units = utf8_to_utf16(*string);
    if (!units) return std::nullopt;
    units->push_back(u'\0');
    return RegistryValue{RegistryType::Sz, utf16le_bytes(*units)};
  }
  if (skip_prefix(text, "dword:")) {
    const auto number = parse_hex_number(text, 8);
    if (!number || !trim(text).empty()) return std::nullopt;
    std::vector<std::byte> data(4);
    for (std::size_t i = 0; i < 4; ++i) data[i] = static_cast<std::byte>((*number >> (8 * i)) & 0xFF);
    return RegistryValue{RegistryType::Dword, std::move(data)};
  }
  RegistryType type = RegistryType::Binary;
  if (skip_prefix(text, "hex(")) {
    const auto number = parse_hex_number(text, 8);
    if (!number || !skip_prefix(text, ")")) return std::nullopt;
    type = static_cast<RegistryType>(*number);
  } else if (!skip_prefix(text, "hex")) {
    return std::nullopt;
  }
  if (!skip_prefix(text, ":")) return std::nullopt;
  auto bytes = parse_hex_bytes(text);
  if (!bytes) return std::nullopt;
  return RegistryValue{type, std::move(*bytes)};
}

// The file as UTF-8 text; UTF-16LE files (with their mark) are converted.
std::optional<std::string> decode(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    std::vector<std::byte> raw(bytes.size());
    std::ranges::transform(bytes, raw.begin(), [](char c) { return static_cast<std::byte>(c); });
    return utf16_to_utf8_lossy(utf16_from_le_bytes(raw));
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

// The one-line quoted form, when the data allows it.
std::optional<std::string> as_quoted_string(const RegistryValue& value) {
  if (value.type != RegistryType::Sz || value.data.size() < 2 || value.data.size() % 2 != 0) {
    return std::nullopt;
  }
  std::u16string units = utf16_from_le_bytes(value.data);
  if (units.back() != u'\0') return std::nullopt;
  units.pop_back();
  if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
  std::string text = utf16_to_utf8_lossy(units);
  // A lossy conversion would not give the same bytes back.
  const auto again = utf8_to_utf16(text);
  if (!again || *again != units || has_control_character(text)) return std::nullopt;
  return text;
}

std::string format_value(const NamedValue& named) {
  std::string line = named.name.empty() ? std::string("@") : quote(named.name);
  line += '=';
  const RegistryValue& value = named.value;
  if (const auto text = as_quoted_string(value)) {
    return line + quote(*text) + '\n';
  }
  if (value.type == RegistryType::Dword && value.data.size() == 4) {
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < 4; ++i) number |= std::to_integer<std::uint32_t>(value.data[i]) << (8 * i);
    return line + "dword:" + hex_text(number, 8) + '\n';
  }
  line += value.type == RegistryType::Binary ? std::string("hex:")
                                              : "hex(" + hex_text(static_cast<std::uint32_t>(value.type), 1) + "):";
  // Lines of at most kLineWidth characters before the "\" that continues them;
  // written into a buffer of the final size, as values can be megabytes long.
  constexpr std::string_view kDigits = "0123456789abcdef";
  const std::size_t count = value.data.size();
  std::string out(line.size() + count * 3 + (count / 20 + 1) * 4 + 1, '\0');
  char* p = out.data();
  p = std::copy(line.begin(), line.end(), p);
  std::size_t column = line.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t token_size = i + 1 < count ? 3 : 2;
    if (i > 0 && column + token_size > kLineWidth) {
      p = std::copy_n("\\\n  ", 4, p);
      column = 2;
    }
    const auto byte = std::to_integer<unsigned>(value.data[i]);
    *p++ = kDigits[byte >> 4];
    *p++ = kDigits[byte & 0xF];
    if (token_size == 3) *p++ = ',';
    column += token_size;
  }
  *p++ = '\n';
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_ancestor_or_self(std::string_view ancestor, std::string_view path) {
  if (path.size() < ancestor.size() || !names_equal(path.substr(0, ancestor.size()), ancestor)) return false;
  return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

}  // namespace

bool names_equal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return fold(x) == fold(y); });
}

bool is_valid_key_path(std::string_view path) {
  if (path.empty()) return false;
  while (true) {
    const auto end = path.find('\\');
    const std::string_view part = path.substr(0, end);
    if (part.empty() || !is_name_text(part, kMaxKeyPartUnits)) return false;
    if (end == std::string_view::npos) return true;
    path.remove_prefix(end + 1);
  }
}

bool is_valid_value_name(std::string_view name) { return is_name_text(name, kMaxValueNameUnits); }

const Key* Document::find_key(std::string_view path) const {
  const auto found = std::ranges::find_if(keys, [&](const Key& key) { return names_equal(key.path, path); });
  return found == keys.end() ? nullptr : &*found;
}

Key* Document::find_key(std::string_view path) {
  return const_cast<Key*>(std::as_const(*this).find_key(path));
}

bool Document::has_key(std::string_view path) const {
  return std::ranges::any_of(keys, [&](const Key& key) { return is_ancestor_or_self(path, key.path); });
}

Key& Document::ensure_key(std::string_view path) {
  // A key that a person wrote without its parents stays as it is: the
  // registry editor makes them when it imports the file.
  if (Key* key = find_key(path)) return *key;
  // Parents first, as the registry editor lists them; the root itself is
  // never a section of its own.
  std::size_t end = path.find('\\');
  while (end != std::string_view::npos) {
    end = path.find('\\', end + 1);
    const std::string_view prefix = path.substr(0, end);
    if (!find_key(prefix)) keys.push_back(Key{std::string(prefix), {}, {}});
  }
  return keys.back();
}

NamedValue* find_value(Key& key, std::string_view name) {
  return const_cast<NamedValue*>(find_value(std::as_const(key), name));
}

const NamedValue* find_value(const Key& key, std::string_view name) {
  const auto found =
      std::ranges::find_if(key.values, [&](const NamedValue& value) { return names_equal(value.name, name); });
  return found == key.values.end() ? nullptr : &*found;
}

std::expected<Document, ParseError> parse(std::string_view bytes) {
  const auto text = decode(bytes);
  if (!text) return std::unexpected(ParseError{0, "the text is not UTF-8"});
  const std::vector<std::string_view> lines = split_lines(*text);

  Document document;
  document.crlf = !lines.empty() && lines.front().ends_with('\r');
  // Lookup by folded name while reading, so that a file of many keys or
  // values reads in linear time.
  std::unordered_map<std::string, std::size_t> key_index;
  std::vector<std::unordered_map<std::string, std::size_t>> value_index;
  // Comment lines wait for the header, key or value below them.
  std::vector<std::string> comments;
  const auto attach_comments = [&](std::vector<std::string>& to) {
    to.insert(to.end(), std::make_move_iterator(comments.begin()), std::make_move_iterator(comments.end()));
    comments.clear();
  };
  bool header_seen = false;
  std::size_t current = 0;  // Index of the current key plus one; 0 before the first section.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t number = i + 1;
    const auto fail = [number](std::string_view reason) { return std::unexpected(ParseError{number, reason}); };
    std::string_view line = trim(lines[i]);
    if (line.empty()) continue;
    if (line.starts_with(';')) {
      comments.emplace_back(line);
      continue;
    }
    if (!header_seen) {
      if (line != kHeader) return fail("the header is not \"Windows Registry Editor Version 5.00\"");
      header_seen = true;
      attach_comments(document.header_comments);
      continue;
    }
    if (line.starts_with('[')) {
      // The path runs to the last "]", so a key name may itself hold brackets.
      if (!line.ends_with(']')) return fail("malformed key");
      const std::string_view path = line.substr(1, line.size() - 2);
      // "[-...]" deletes a key when a file is imported; a stored registry has no use for it.
      if (path.starts_with('-') || !is_valid_key_path(path)) return fail("malformed key");
      const auto [found, added] = key_index.try_emplace(folded(path), document.keys.size());
      if (added) {
        document.keys.push_back(Key{std::string(path), {}, {}});
        value_index.emplace_back();
      }
      current = found->second + 1;
      attach_comments(document.keys[found->second].comments);
      continue;
    }
    if (current == 0) return fail("a value before the first key");

    std::string name;
    if (skip_prefix(line, "@")) {
      name.clear();
    } else {
      auto quoted = parse_quoted(line);
      if (!quoted || !is_valid_value_name(*quoted)) return fail("malformed value name");
      name = std::move(*quoted);
    }
    skip_blanks(line);
    if (!skip_prefix(line, "=")) return fail("malformed value name");
    skip_blanks(line);

    // Hex data goes on over the following lines while a line ends in "\".
    std::string data(line);
    if (data.starts_with("hex")) {
      while (data.ends_with('\\')) {
        data.pop_back();
        if (++i >= lines.size()) return fail("a value that runs past the end of the file");
        data += trim(lines[i]);
      }
    }
    auto value = parse_data(data);
    if (!value) return fail("malformed value");

    Key& key = document.keys[current - 1];
    const auto [found, added] = value_index[current - 1].try_emplace(folded(name), key.values.size());
    if (added) key.values.push_back(NamedValue{std::move(name), {}, {}});
    NamedValue& named = key.values[found->second];
    named.value = std::move(*value);
    attach_comments(named.comments);
  }
  if (!header_seen) {
    return std::unexpected(ParseError{0, "the header \"Windows Registry Editor Version 5.00\" is missing"});
  }
  attach_comments(document.trailing_comments);
  return document;
}

std::string format(const Document& document) {
  std::string out;
  const auto write_comments = [&](const std::vector<std::string>& comments) {
    for (const std::string& comment : comments) {
      out += comment;
      out += '\n';
    }
  };
  write_comments(document.header_comments);
  out += kHeader;
  out += '\n';
  for (const Key& key : document.keys) {
    out += '\n';
    write_comments(key.comments);
    out += '[';
    out += key.path;
    out += "]\n";
    for (const NamedValue& value : key.values) {
      write_comments(value.comments);
      out += format_value(value);
    }
  }
  if (!document.trailing_comments.empty()) {
    out += '\n';
    write_comments(document.trailing_comments);
  }
  if (!document.crlf) return out;
  // Every "\n" is a line end: names and strings with control characters
  // are written in hex, and a comment is one line.
  std::string crlf;
  crlf.reserve(out.size() + out.size() / 16);
  for (const char c : out) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

}  // namespace tickstone::platform::reg_file

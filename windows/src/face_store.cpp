/*
 * Translates between a face's option map and the registry values it is stored as. Loading opens
 * the face's key, then fetches each option of the table and decodes it by the option's declared
 * kind, first as a number or text and then through the settings parsers; a value that fails any
 * step is left out of the map. Saving goes the other way by the type each value holds, and hands
 * over one list of changes. Both directions have to agree on registry type and text form, or a
 * saved option would come back as missing.
 */
#include "face_store.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "tickstone/log/log.h"
#include "tickstone/overloaded.h"
#include "tickstone/platform/utf16.h"

namespace tickstone::windows {
namespace {

using platform::RegistryType;

const log::Target kLog("tickstone_windows");

// Far more than any value the store writes (a colour is 16 bytes); larger
// values are not fetched at all and count as missing.
constexpr std::size_t kMaxValueBytes = 64 * 1024;

// REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN of exactly four bytes.
std::optional<std::uint32_t> read_dword(const platform::RegistryValue& value) {
  if (value.data.size() != 4) return std::nullopt;
  std::uint32_t number = 0;
  if (value.type == RegistryType::Dword) {
    // Byte i carries weight 256^i, so 5A 00 00 00 gives 90. Building the number from single bytes
    // keeps the result independent of the machine's own byte order.
    for (std::size_t i = 0; i < 4; ++i) number |= std::to_integer<std::uint32_t>(value.data[i]) << (8 * i);
  } else if (value.type == RegistryType::DwordBigEndian) {
    // Each step pushes the earlier bytes up by eight bits, so the first byte ends highest: 00 00
    // 00 5A gives 90 as well.
    for (std::size_t i = 0; i < 4; ++i) number = (number << 8) | std::to_integer<std::uint32_t>(value.data[i]);
  } else {
    return std::nullopt;
  }
  return number;
}

// REG_SZ and REG_EXPAND_SZ (not expanded) as they stand, REG_MULTI_SZ with
// its strings joined by line feeds; trailing NULs removed.
std::optional<std::string> read_string(const platform::RegistryValue& value) {
  if (value.type != RegistryType::Sz && value.type != RegistryType::ExpandSz &&
      value.type != RegistryType::MultiSz) {
    return std::nullopt;
  }
  std::u16string units = platform::utf16_from_le_bytes(value.data);
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  // Has to run after the trailing NULs are gone, so that only the separators between strings
  // become line feeds: "a", NUL, "b", NUL, NUL gives "a", line feed, "b".
  if (value.type == RegistryType::MultiSz) std::ranges::replace(units, u'\0', u'\n');
  return platform::utf16_to_utf8_lossy(units);
}

std::vector<std::byte> dword_bytes(std::uint32_t number) {
  // Lowest byte first, the order read_dword expects for RegistryType::Dword: 90 becomes 5A 00 00
  // 00.
  return {static_cast<std::byte>(number & 0xFF), static_cast<std::byte>((number >> 8) & 0xFF),
          static_cast<std::byte>((number >> 16) & 0xFF), static_cast<std::byte>(number >> 24)};
}

// UTF-16LE with its terminating NUL.
std::vector<std::byte> string_bytes(std::string_view text) {
  // Text that cannot be converted becomes an empty string, so only the terminating NUL is stored
  // for it.
  std::u16string units = platform::utf8_to_utf16(text).value_or(std::u16string());
  units.push_back(u'\0');
  return platform::utf16le_bytes(units);
}

platform::RegistryValue registry_value(const settings::OptionValue& value) {
  return std::visit(
      Overloaded{
          [](bool flag) { return platform::RegistryValue{RegistryType::Dword, dword_bytes(flag ? 1 : 0)}; },
          [](settings::Rgb color) {
            return platform::RegistryValue{RegistryType::Sz, string_bytes(settings::format_color(color))};
          },
          [](settings::TimeFormat format) {
            return platform::RegistryValue{RegistryType::Sz, string_bytes(settings::time_format_text(format))};
          },
          [](std::int32_t number) {
            // The cast keeps the bit pattern, so a negative number survives the round trip: -1 is
            // stored as FF FF FF FF, and read_option_value casts it back to -1.
            return platform::RegistryValue{RegistryType::Dword, dword_bytes(static_cast<std::uint32_t>(number))};
          },
      },
      value);
}

}  // namespace

std::string face_settings_key(std::string_view face_name) {
  return std::string(SETTINGS_KEY) + "\\" + std::string(face_name);
}

settings::OptionMap load_face_settings(std::string_view face_name, std::span<const settings::OptionSpec> options) {
  settings::OptionMap values;
  const auto key = platform::RegistryKey::open_for_reading(face_settings_key(face_name));
  if (!key) {
    // No key is a first run; anything else is a store that cannot be read.
    if (key.error().code != platform::kErrorFileNotFound) {
      kLog.warn("The stored settings of {} cannot be read, so its defaults apply: {}", face_name,
                platform::describe(key.error()));
    }
    return values;
  }
  for (const settings::OptionSpec& option : options) {
    // An option without a readable value gets no entry, and one bad value does not stop the others
    // from loading. That gap lets settings_chain tell which defaults to fill in afterwards.
    if (auto entry = read_option_value(*key, option)) values.insert_or_assign(std::move(entry->first), entry->second);
  }
  return values;
}

std::optional<std::pair<std::string, settings::OptionValue>> read_option_value(const platform::RegistryKey& key,
                                                                               const settings::OptionSpec& option) {
  const auto stored = key.query_value(option.name, kMaxValueBytes);
  if (!stored) return std::nullopt;

  // The option's kind decides how the bytes are read, not the registry type found: a string stored
  // under a number option gives nothing, because read_dword rejects its type.
  const std::optional<settings::OptionValue> value = std::visit(
      Overloaded{
          [&](const settings::BooleanKind&) -> std::optional<settings::OptionValue> {
            const auto number = read_dword(*stored);
            if (!number) return std::nullopt;
            // Any non-zero number counts as true, so a stored 2 reads as true although saving
            // writes 1.
            return settings::OptionValue(*number != 0);
          },
          [&](const settings::NumberKind& kind) -> std::optional<settings::OptionValue> {
            const auto number = read_dword(*stored);
            if (!number) return std::nullopt;
            const auto signed_number = static_cast<std::int32_t>(*number);
            // A number outside the range is dropped, not clamped: with a range of 1 to 100, a
            // stored 250 gives nothing. The check needs the signed form, since FF FF FF FF must
            // compare as -1.
            if (signed_number < kind.min || signed_number > kind.max) return std::nullopt;
            return settings::OptionValue(signed_number);
          },
          [&](const settings::ColorKind&) -> std::optional<settings::OptionValue> {
            const auto text = read_string(*stored);
            if (!text) return std::nullopt;
            const auto color = settings::parse_color(*text);
            if (!color) return std::nullopt;
            return settings::OptionValue(*color);
          },
          [&](const settings::TimeFormatKind&) -> std::optional<settings::OptionValue> {
            const auto text = read_string(*stored);
            if (!text) return std::nullopt;
            const auto format = settings::parse_time_format(*text);
            if (!format) return std::nullopt;
            return settings::OptionValue(*format);
          },
      },
      option.kind);
  if (!value) return std::nullopt;
  return std::pair{std::string(option.name), *value};
}

std::expected<void, platform::SystemError> save_face_settings(std::string_view face_name,
                                                              std::span<const settings::OptionSpec> options,
                                                              const settings::OptionMap& values) {
  std::vector<platform::RegistryChange> changes;
  changes.reserve(options.size());
  for (const settings::OptionSpec& option : options) {
    // The table drives the loop, so a map entry whose name is not in the table is not written.
    const auto found = values.find(option.name);
    if (found == values.end()) {
      // An empty value in a change stands for deletion. Skipping the option instead would leave
      // the value of an earlier save in place, to be loaded again next time.
      changes.push_back({std::string(option.name), std::nullopt});
    } else {
      changes.push_back({std::string(option.name), registry_value(found->second)});
    }
  }
  return platform::RegistryKey::create_and_apply(face_settings_key(face_name), changes);
}

}  // namespace tickstone::windows

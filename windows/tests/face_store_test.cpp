// The option store against the registry of the system it runs on.

#include <algorithm>

#include <gtest/gtest.h>

#include "builtin_face.h"
#include "face_store.h"
#include "test_registry.h"
#include "tickstone/log/log.h"
#include "tickstone/platform/utf16.h"

namespace tickstone::windows {
namespace {

using platform::RegistryType;
using settings::OptionMap;
using settings::Rgb;
using settings::TimeFormat;

// Checks the option store through the registry interface, so the same tests hold wherever that
// interface runs. A face name comes from TestRegistry, and options go out through
// save_face_settings and back through load_face_settings. The fixture can also bypass either side:
// plant writes raw values that a load then has to judge, and stored reads the raw type and bytes
// that a save produced. Many tests also require an empty log, because a missing or unsuitable
// value counts as normal and is not reported.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int value : values) out.push_back(static_cast<std::byte>(value));
  return out;
}

// The length of the view decides whether a terminator is included: (u"24", 3) gives six bytes with
// the NUL, while a bare u"cc9933" stops before it and gives twelve bytes without one.
std::vector<std::byte> utf16(std::u16string_view text) { return platform::utf16le_bytes(text); }

// Every kind once, with a negative range for the number.
constexpr std::array<settings::OptionSpec, 5> kAllKinds = {{
    {settings::BooleanKind{true}, "seconds", "Seconds"},
    {settings::ColorKind{Rgb{0xCC, 0x99, 0x33}}, "color", "Color"},
    {settings::TimeFormatKind{TimeFormat::Auto}, "hours", "Hours"},
    {settings::NumberKind{90, 50, 100}, "size", "Size, %"},
    {settings::NumberKind{0, -40, 40}, "offset", "Offset"},
}};

class FaceStoreTest : public ::testing::Test {
protected:
  // Writes raw values into the face's key, as another program or a person might.
  void plant(std::string_view face, std::string_view name, RegistryType type, std::vector<std::byte> data) {
    // Opens the key if the face has one already, so repeated calls add to or replace its values. A
    // failed ASSERT here leaves only this helper, and the calling test goes on.
    auto key = platform::RegistryKey::create(face_settings_key(face));
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(key->set_value(name, type, data).has_value());
  }

  // Gives nothing when the key is missing and also when the query fails for any reason, so an
  // empty result alone does not tell the two apart.
  std::optional<platform::RegistryValue> stored(std::string_view face, std::string_view name) {
    auto key = platform::RegistryKey::open_for_reading(face_settings_key(face));
    if (!key) return std::nullopt;
    auto value = key->query_value(name, 1024);
    if (!value) return std::nullopt;
    return *value;
  }

  platform::testing::TestRegistry registry_;
  log::Capture capture_;
};

TEST_F(FaceStoreTest, AFirstRunLoadsAnEmptyMapSilently) {
  EXPECT_TRUE(load_face_settings(registry_.face("Orl"), BUILTIN_FACE_OPTIONS).empty());
  // No record at any level: a face without a key is the normal first start, unlike a store that
  // cannot be read.
  EXPECT_TRUE(capture_.records().empty());
}

TEST_F(FaceStoreTest, EveryKindRoundTrips) {
  const std::string face = registry_.face("AllKinds");
  // The first two maps use the limits of both number ranges, 50 and 100, -40 and 40, which must
  // count as inside. The third names just two options.
  const std::vector<OptionMap> maps = {
      {{"seconds", false}, {"color", Rgb{1, 2, 3}}, {"hours", TimeFormat::Hours12}, {"size", 50}, {"offset", -40}},
      {{"seconds", true}, {"color", Rgb{255, 255, 255}}, {"hours", TimeFormat::Hours24}, {"size", 100}, {"offset", 40}},
      {{"hours", TimeFormat::Auto}, {"offset", -1}},
  };
  for (const OptionMap& map : maps) {
    ASSERT_TRUE(save_face_settings(face, kAllKinds, map).has_value());
    // All maps go to the same face, so the third comparison holds only if the save also deleted
    // the seconds, color and size of the second map.
    EXPECT_EQ(load_face_settings(face, kAllKinds), map);
  }
  EXPECT_TRUE(capture_.records().empty());
}

TEST_F(FaceStoreTest, SavingWritesTheDocumentedTypes) {
  const std::string face = registry_.face("Types");
  const OptionMap map = {{"seconds", true}, {"color", Rgb{0xCC, 0x99, 0x33}}, {"hours", TimeFormat::Hours24},
                         {"size", 90}, {"offset", -2}};
  ASSERT_TRUE(save_face_settings(face, kAllKinds, map).has_value());
  EXPECT_EQ(stored(face, "seconds"), (platform::RegistryValue{RegistryType::Dword, bytes({1, 0, 0, 0})}));
  // Eight units are the seven characters of the colour and its NUL: text is stored with its
  // terminator, and hex digits are written in lower case.
  EXPECT_EQ(stored(face, "color"), (platform::RegistryValue{RegistryType::Sz, utf16(std::u16string_view(u"#cc9933", 8))}));
  EXPECT_EQ(stored(face, "hours"), (platform::RegistryValue{RegistryType::Sz, utf16(std::u16string_view(u"24", 3))}));
  EXPECT_EQ(stored(face, "size"), (platform::RegistryValue{RegistryType::Dword, bytes({90, 0, 0, 0})}));
  // Negative numbers are stored in two's complement, low byte first: -2 is 0xFFFFFFFE, hence FE FF
  // FF FF.
  EXPECT_EQ(stored(face, "offset"), (platform::RegistryValue{RegistryType::Dword, bytes({0xFE, 0xFF, 0xFF, 0xFF})}));
}

// One raw value and what it must read as. The name has to be one of kAllKinds, because the test
// dereferences the result of its search unchecked. No expected value means that the entry reads as
// missing.
struct StoredCase {
  std::string_view what;
  std::string_view name;
  RegistryType type;
  std::vector<std::byte> data;
  std::optional<settings::OptionValue> expected;
};

TEST_F(FaceStoreTest, ReadsWhatTheRegistryHoldsOrNothing) {
  // Numbers and booleans need a dword of exactly four bytes, in either byte order. The range
  // applies after the sign: FF FF FF D7 big-endian is -41, one below the lowest offset of -40, so
  // it is refused. Text may have blanks around it and NULs at its end, but a NUL between
  // characters or a second string in a multi-string makes it unusable.
  const std::vector<StoredCase> cases = {
      {"dword true", "seconds", RegistryType::Dword, bytes({1, 0, 0, 0}), true},
      {"dword 0", "seconds", RegistryType::Dword, bytes({0, 0, 0, 0}), false},
      {"any other number is true", "seconds", RegistryType::Dword, bytes({0, 0, 0, 0x80}), true},
      {"big-endian true", "seconds", RegistryType::DwordBigEndian, bytes({0, 0, 0, 1}), true},
      {"boolean as text", "seconds", RegistryType::Sz, utf16(std::u16string_view(u"true", 5)), std::nullopt},
      {"boolean of three bytes", "seconds", RegistryType::Dword, bytes({1, 0, 0}), std::nullopt},
      {"boolean as binary", "seconds", RegistryType::Binary, bytes({1, 0, 0, 0}), std::nullopt},
      {"size 90", "size", RegistryType::Dword, bytes({90, 0, 0, 0}), 90},
      {"size at the bounds", "size", RegistryType::Dword, bytes({100, 0, 0, 0}), 100},
      {"size big-endian", "size", RegistryType::DwordBigEndian, bytes({0, 0, 0, 50}), 50},
      {"size above the range", "size", RegistryType::Dword, bytes({120, 0, 0, 0}), std::nullopt},
      {"size below the range", "size", RegistryType::Dword, bytes({49, 0, 0, 0}), std::nullopt},
      {"size as qword", "size", RegistryType::Qword, bytes({90, 0, 0, 0, 0, 0, 0, 0}), std::nullopt},
      {"size as dword of eight bytes", "size", RegistryType::Dword, bytes({90, 0, 0, 0, 0, 0, 0, 0}), std::nullopt},
      {"negative number", "offset", RegistryType::Dword, bytes({0xD8, 0xFF, 0xFF, 0xFF}), -40},
      {"negative big-endian", "offset", RegistryType::DwordBigEndian, bytes({0xFF, 0xFF, 0xFF, 0xD7}), std::nullopt},
      {"colour upper case with blanks", "color", RegistryType::Sz, utf16(std::u16string_view(u"  #CC9933 \0", 11)),
       Rgb{0xCC, 0x99, 0x33}},
      {"colour without a terminator", "color", RegistryType::Sz, utf16(u"cc9933"), Rgb{0xCC, 0x99, 0x33}},
      {"colour with several NULs and an odd byte", "color", RegistryType::Sz,
       [] {
         // Nine units make 18 bytes, and the extra one makes 19. The reader has to ignore the half
         // unit at the end instead of refusing the colour.
         auto data = utf16(std::u16string_view(u"#010203\0\0", 9));
         data.push_back(std::byte{0x41});
         return data;
       }(),
       Rgb{1, 2, 3}},
      {"colour as expand string", "color", RegistryType::ExpandSz, utf16(std::u16string_view(u"#0a0b0c", 8)),
       Rgb{10, 11, 12}},
      {"colour as one-string multi", "color", RegistryType::MultiSz, utf16(std::u16string_view(u"#0a0b0c\0", 9)),
       Rgb{10, 11, 12}},
      {"colour as two-string multi", "color", RegistryType::MultiSz,
       utf16(std::u16string_view(u"#0a0b0c\0#000000\0", 17)), std::nullopt},
      {"colour with a NUL inside", "color", RegistryType::Sz, utf16(std::u16string_view(u"#0a\0b0c", 8)),
       std::nullopt},
      {"colour that does not parse", "color", RegistryType::Sz, utf16(std::u16string_view(u"#cc993", 7)), std::nullopt},
      {"colour as binary text", "color", RegistryType::Binary, utf16(std::u16string_view(u"#cc9933", 8)),
       std::nullopt},
      {"colour as a number", "color", RegistryType::Dword, bytes({1, 2, 3, 0}), std::nullopt},
      {"colour with an unpaired surrogate", "color", RegistryType::Sz,
       utf16(std::u16string_view(u"#cc9933\xD800", 8)), std::nullopt},
      {"time format 12", "hours", RegistryType::Sz, utf16(std::u16string_view(u"12", 3)), TimeFormat::Hours12},
      {"time format with blanks", "hours", RegistryType::Sz, utf16(u" 24 "), TimeFormat::Hours24},
      {"time format as multi", "hours", RegistryType::MultiSz, utf16(std::u16string_view(u"auto\0\0", 6)),
       TimeFormat::Auto},
      {"time format in capitals", "hours", RegistryType::Sz, utf16(std::u16string_view(u"AUTO", 5)), std::nullopt},
      {"time format as a number", "hours", RegistryType::Dword, bytes({12, 0, 0, 0}), std::nullopt},
  };
  const std::string face = registry_.face("Stored");
  for (const StoredCase& c : cases) {
    // The cases share one key, so values of earlier cases under other names are still there. The
    // checks below therefore look at the name of this case only.
    plant(face, c.name, c.type, c.data);
    const auto key = platform::RegistryKey::open_for_reading(face_settings_key(face));
    ASSERT_TRUE(key.has_value());
    const auto spec = std::ranges::find(kAllKinds, c.name, &settings::OptionSpec::name);
    // Reads the single option directly, which shows its value. The load further down must agree on
    // whether the option is there at all.
    const auto entry = read_option_value(*key, *spec);
    if (c.expected) {
      ASSERT_TRUE(entry.has_value()) << c.what;
      EXPECT_EQ(entry->first, c.name) << c.what;
      EXPECT_EQ(entry->second, *c.expected) << c.what;
    } else {
      EXPECT_FALSE(entry.has_value()) << c.what;
    }
    EXPECT_EQ(load_face_settings(face, kAllKinds).contains(std::string(c.name)), c.expected.has_value()) << c.what;
  }
  // Refused values are dropped silently, so the log stays empty after all the cases.
  EXPECT_TRUE(capture_.records().empty());
}

TEST_F(FaceStoreTest, ValuesPastTheReadLimitReadAsMissing) {
  // Larger than the store ever fetches (64 KiB), small enough for any registry.
  const std::string face = registry_.face("Huge");
  plant(face, "seconds", RegistryType::Dword, bytes({0, 0, 0, 0}));
  // 128u << 10 is 131072 bytes, twice the read limit.
  plant(face, "color", RegistryType::Sz, std::vector<std::byte>(128u << 10, std::byte{' '}));
  // The oversized colour is left out by itself: the load neither fails nor loses the boolean
  // beside it.
  EXPECT_EQ(load_face_settings(face, kAllKinds), (OptionMap{{"seconds", false}}));
}

TEST_F(FaceStoreTest, SavingDeletesWhatTheMapLacksAndWritesNothingElse) {
  const std::string face = registry_.face("Orl");
  const OptionMap full = {{"backgroundcolor", Rgb{1, 1, 1}}, {"seconds", false}, {"color", Rgb{2, 2, 2}},
                          {"size", 60}};
  ASSERT_TRUE(save_face_settings(face, BUILTIN_FACE_OPTIONS, full).has_value());

  OptionMap without_color = full;
  without_color.erase("color");
  // A name that the options do not list. The save has to skip it, not write it.
  without_color.emplace("stranger", 7);
  ASSERT_TRUE(save_face_settings(face, BUILTIN_FACE_OPTIONS, without_color).has_value());
  // Taken out again so that the map can serve as the expected result of the load.
  without_color.erase("stranger");
  EXPECT_EQ(load_face_settings(face, BUILTIN_FACE_OPTIONS), without_color);
  // Looks at the key itself. A load asks for the listed options, so its result would not show a
  // stray value left in the registry.
  EXPECT_FALSE(stored(face, "color").has_value());
  EXPECT_FALSE(stored(face, "stranger").has_value());

  // Deleting values that are not there is no error.
  ASSERT_TRUE(save_face_settings(face, BUILTIN_FACE_OPTIONS, {}).has_value());
  // The empty map has removed the remaining values, among them the size of 60.
  EXPECT_TRUE(load_face_settings(face, BUILTIN_FACE_OPTIONS).empty());
  EXPECT_TRUE(capture_.records().empty());
}

TEST_F(FaceStoreTest, TheRegistryTypeFollowsTheValueInTheMap) {
  const std::string face = registry_.face("Mismatch");
  // A colour under the name of a number option. The save picks the registry type by the value it
  // is given and does not check it against the kind of the option, so it succeeds and writes text.
  ASSERT_TRUE(save_face_settings(face, BUILTIN_FACE_OPTIONS, {{"size", Rgb{1, 2, 3}}}).has_value());
  EXPECT_EQ(stored(face, "size"), (platform::RegistryValue{RegistryType::Sz, utf16(std::u16string_view(u"#010203", 8))}));
  // Read back as a number it is the wrong type, so the default applies.
  EXPECT_TRUE(load_face_settings(face, BUILTIN_FACE_OPTIONS).empty());
}

TEST_F(FaceStoreTest, FaceNamesWithPathCharactersStayInTheirKey) {
  // The name holds both slashes, dots, a colon and an asterisk. A backslash separates keys in a
  // registry path, so used as it stands it would lead to another key.
  const std::string face = registry_.face("..\\../x:y*");
  const OptionMap map = {{"size", 75}};
  ASSERT_TRUE(save_face_settings(face, BUILTIN_FACE_OPTIONS, map).has_value());
  EXPECT_EQ(load_face_settings(face, BUILTIN_FACE_OPTIONS), map);
  // The last part of the name alone must find nothing. If the name were cut at its separators,
  // both faces would share one key and this load would return the size of 75.
  EXPECT_TRUE(load_face_settings(registry_.face("x:y*"), BUILTIN_FACE_OPTIONS).empty());
}

}  // namespace
}  // namespace tickstone::windows

// The registry interface, the same on every system.

#include <gtest/gtest.h>

#include "test_registry.h"
#include "tickstone/platform/registry.h"

namespace tickstone::platform {
namespace {

// Lets the tests write bytes as numbers and characters, since std::byte takes neither without a
// cast. Values run from 0 to 255.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int value : values) out.push_back(static_cast<std::byte>(value));
  return out;
}

class RegistryTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so each test has its own TestRegistry. Keys are
  // locals of the test body and are closed before this member is destroyed.
  testing::TestRegistry registry_;
};

TEST_F(RegistryTest, OpeningAKeyThatDoesNotExistGivesFileNotFound) {
  // face_key only builds the path; it makes no key.
  const auto key = RegistryKey::open_for_reading(registry_.face_key("Nothing"));
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error().code, kErrorFileNotFound);
}

TEST_F(RegistryTest, EveryTypeRoundTripsByteForByte) {
  const std::string path = registry_.face_key("Types");
  // Strings are UTF-16LE bytes: '#', 0, 'c', 0, 0, 0 is "#c" and its two-byte terminator. Some
  // entries do not fit their type on purpose, such as a Dword of two bytes or a None with data,
  // because type and bytes must come back unjudged. The empty name is the key's default value.
  const std::vector<std::pair<std::string, RegistryValue>> values = {
      {"sz", {RegistryType::Sz, bytes({'#', 0, 'c', 0, 0, 0})}},
      {"sz with line break", {RegistryType::Sz, bytes({'a', 0, '\n', 0, 'b', 0, 0, 0})}},
      {"expand", {RegistryType::ExpandSz, bytes({'%', 0, 'X', 0, '%', 0, 0, 0})}},
      {"multi", {RegistryType::MultiSz, bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})}},
      {"dword", {RegistryType::Dword, bytes({0x5A, 0, 0, 0})}},
      {"short dword", {RegistryType::Dword, bytes({1, 2})}},
      {"big endian", {RegistryType::DwordBigEndian, bytes({0, 0, 0, 1})}},
      {"qword", {RegistryType::Qword, bytes({1, 2, 3, 4, 5, 6, 7, 8})}},
      {"binary", {RegistryType::Binary, bytes({0xFF, 0x00, 0x7F})}},
      {"empty binary", {RegistryType::Binary, {}}},
      {"none", {RegistryType::None, bytes({9})}},
      {"", {RegistryType::Sz, bytes({'d', 0, 0, 0})}},
      {"quote \" and \\ backslash", {RegistryType::Sz, bytes({'"', 0, '\\', 0, 0, 0})}},
  };
  {
    // The writing key is closed at the end of this block, so the reads below go through a second
    // key and show what was stored, not what the writer still held.
    auto key = RegistryKey::create(path);
    ASSERT_TRUE(key.has_value()) << key.error().message;
    for (const auto& [name, value] : values) {
      ASSERT_TRUE(key->set_value(name, value.type, value.data).has_value()) << name;
    }
  }
  const auto key = RegistryKey::open_for_reading(path);
  ASSERT_TRUE(key.has_value());
  for (const auto& [name, value] : values) {
    const auto read = key->query_value(name, 1024);
    ASSERT_TRUE(read.has_value()) << name << ": " << read.error().message;
    EXPECT_EQ(*read, value) << name;
  }
}

// Windows stores a string without its terminator as given; reading it back,
// Wine's registry adds the terminator when the buffer has room. Either way the
// text itself must come back whole.
TEST_F(RegistryTest, AStringWithoutTerminatorKeepsItsText) {
  auto key = RegistryKey::create(registry_.face_key("Unterminated"));
  ASSERT_TRUE(key.has_value());
  // Four bytes, the text "12" with no terminator after it.
  ASSERT_TRUE(key->set_value("sz", RegistryType::Sz, bytes({'1', 0, '2', 0})).has_value());
  const auto read = key->query_value("sz", 1024);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->type, RegistryType::Sz);
  // Must stop the test when it fails: begin() + 4 below would run past the end of shorter data.
  ASSERT_GE(read->data.size(), 4u);
  EXPECT_EQ(std::vector<std::byte>(read->data.begin(), read->data.begin() + 4), bytes({'1', 0, '2', 0}));
  // Whatever follows the text may only be zeros, so a result of four bytes and one of six with a
  // terminator both pass.
  for (std::size_t i = 4; i < read->data.size(); ++i) EXPECT_EQ(read->data[i], std::byte{0}) << i;
}

TEST_F(RegistryTest, ValuesAreReplacedAndNamesIgnoreLetterCase) {
  auto key = RegistryKey::create(registry_.face_key("Case"));
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(key->set_value("Size", RegistryType::Dword, bytes({1, 0, 0, 0})).has_value());
  // Differs from the name above only in case, so it must overwrite the 1 with 2 and not add a
  // second value.
  ASSERT_TRUE(key->set_value("size", RegistryType::Dword, bytes({2, 0, 0, 0})).has_value());
  const auto read = key->query_value("SIZE", 4);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->data, bytes({2, 0, 0, 0}));
  // Key names ignore case as well: "case" finds the key made as "Case".
  EXPECT_TRUE(RegistryKey::open_for_reading(registry_.face_key("case")).has_value());
}

TEST_F(RegistryTest, MissingValuesAndLargeValuesAreErrors) {
  auto key = RegistryKey::create(registry_.face_key("Errors"));
  ASSERT_TRUE(key.has_value());
  const auto missing = key->query_value("color", 64);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, kErrorFileNotFound);

  // One byte more than the limit of 64 used for the next read. The limit is inclusive: 65 bytes
  // fail with 64 and pass with 65.
  ASSERT_TRUE(key->set_value("big", RegistryType::Binary, std::vector<std::byte>(65)).has_value());
  const auto big = key->query_value("big", 64);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().code, kErrorMoreData);
  EXPECT_TRUE(key->query_value("big", 65).has_value());
}

TEST_F(RegistryTest, ABatchWritesAndDeletesInOrder) {
  const std::string path = registry_.face_key("Batch");
  auto key = RegistryKey::create(path);
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(key->set_value("old", RegistryType::Dword, bytes({1, 0, 0, 0})).has_value());
  // Applied in turn: size becomes 90, OLD removes "old" despite its case, the missing name is
  // passed over without an error, color is set, and size ends as 60.
  const std::vector<RegistryChange> changes = {
      {"size", RegistryValue{RegistryType::Dword, bytes({90, 0, 0, 0})}},
      {"OLD", std::nullopt},
      {"never there", std::nullopt},
      {"color", RegistryValue{RegistryType::Sz, bytes({'#', 0, 0, 0})}},
      {"size", RegistryValue{RegistryType::Dword, bytes({60, 0, 0, 0})}},  // The later change counts.
  };
  ASSERT_TRUE(key->apply(changes).has_value());
  // Opened while the writing key is still open, so the batch has to be visible to others as soon
  // as apply returns.
  const auto reader = RegistryKey::open_for_reading(path);
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(reader->query_value("size", 4)->data, bytes({60, 0, 0, 0}));
  // The limit of 4 is just enough: one UTF-16 unit and its terminator.
  EXPECT_EQ(reader->query_value("color", 4)->data, bytes({'#', 0, 0, 0}));
  EXPECT_EQ(reader->query_value("old", 4).error().code, kErrorFileNotFound);
  // An empty batch is a success, not an invalid argument.
  EXPECT_TRUE(key->apply({}).has_value());
}

TEST_F(RegistryTest, CreatingWithChangesMakesTheKeyAndAppliesThem) {
  const std::string parent = registry_.face_key("Created");
  // Neither this key nor its parent exists yet, so create_and_apply has to make both.
  const std::string path = parent + "\\Child";
  const std::vector<RegistryChange> first = {
      {"size", RegistryValue{RegistryType::Dword, bytes({90, 0, 0, 0})}},
      {"color", RegistryValue{RegistryType::Sz, bytes({'#', 0, 0, 0})}},
      {"never there", std::nullopt},
  };
  ASSERT_TRUE(RegistryKey::create_and_apply(path, first).has_value());
  EXPECT_TRUE(RegistryKey::open_for_reading(parent).has_value());
  // On the key that is there now: one value replaced, one deleted.
  const std::vector<RegistryChange> second = {
      {"SIZE", RegistryValue{RegistryType::Dword, bytes({60, 0, 0, 0})}},
      {"color", std::nullopt},
  };
  ASSERT_TRUE(RegistryKey::create_and_apply(path, second).has_value());
  const auto key = RegistryKey::open_for_reading(path);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->query_value("size", 4)->data, bytes({60, 0, 0, 0}));
  EXPECT_EQ(key->query_value("color", 4).error().code, kErrorFileNotFound);

  // A name that is not UTF-8 names no value on either system; the key is
  // not made for it.
  const std::string refused = registry_.face_key("Refused");
  // The good change comes first: a batch carried out one change at a time would already have made
  // the key and written size before it met "\xFF", a byte that never occurs in UTF-8.
  const std::vector<RegistryChange> bad = {{"size", RegistryValue{RegistryType::Dword, bytes({1, 0, 0, 0})}},
                                           {"\xFF", std::nullopt}};
  EXPECT_EQ(RegistryKey::create_and_apply(refused, bad).error().code, kErrorInvalidParameter);
  // Shows that the refused batch left nothing behind, not even an empty key.
  EXPECT_EQ(RegistryKey::open_for_reading(refused).error().code, kErrorFileNotFound);
}

TEST_F(RegistryTest, DeletingRemovesAValueAndAMissingOneGivesFileNotFound) {
  const std::string path = registry_.face_key("Delete");
  auto key = RegistryKey::create(path);
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(key->set_value("color", RegistryType::Sz, bytes({'x', 0, 0, 0})).has_value());
  EXPECT_TRUE(key->delete_value("COLOR").has_value());
  // Unlike a deletion in a batch, which passes over a missing name, delete_value reports it.
  const auto again = key->delete_value("color");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, kErrorFileNotFound);
  EXPECT_EQ(key->query_value("color", 64).error().code, kErrorFileNotFound);
  // The key stays when its last value goes.
  EXPECT_TRUE(RegistryKey::open_for_reading(path).has_value());
}

TEST_F(RegistryTest, KeysOpenedForReadingCannotWrite) {
  const std::string path = registry_.face_key("ReadOnly");
  // The key has to exist first, since opening for reading does not make it. The temporary returned
  // here is closed at once.
  ASSERT_TRUE(RegistryKey::create(path).has_value());
  auto key = RegistryKey::open_for_reading(path);
  ASSERT_TRUE(key.has_value());
  // The refusal comes from how the key was opened: other tests write the same kind of value
  // through a key from create.
  const auto written = key->set_value("x", RegistryType::Dword, bytes({1, 0, 0, 0}));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, kErrorAccessDenied);
}

TEST_F(RegistryTest, CreatingMakesTheParentKeysAndKeepsExistingValues) {
  const std::string path = registry_.face_key("Parent") + "\\Child";
  {
    auto key = RegistryKey::create(path);
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(key->set_value("a", RegistryType::Dword, bytes({7, 0, 0, 0})).has_value());
  }
  // face_key gives the same path for the same name within one process, so calling it again finds
  // the parent made above.
  EXPECT_TRUE(RegistryKey::open_for_reading(registry_.face_key("Parent")).has_value());
  // On a key that exists, create opens it as it is; the 7 written before must still be there.
  auto again = RegistryKey::create(path);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->query_value("a", 4)->data, bytes({7, 0, 0, 0}));
}

TEST_F(RegistryTest, DotsAndSlashesInAKeyNameAreJustCharacters) {
  // Only the backslash separates keys, so "a/b:c*?" is one name. On Linux both ".." parts are
  // bare; on Windows face adds a suffix to the first, and only the second stays bare.
  const std::string path = registry_.face_key("..") + "\\..\\a/b:c*?";
  {
    auto key = RegistryKey::create(path);
    ASSERT_TRUE(key.has_value()) << key.error().message;
    ASSERT_TRUE(key->set_value("v", RegistryType::Dword, bytes({3, 0, 0, 0})).has_value());
  }
  const auto key = RegistryKey::open_for_reading(path);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->query_value("v", 4)->data, bytes({3, 0, 0, 0}));
  EXPECT_FALSE(RegistryKey::open_for_reading("Software\\a/b:c*?").has_value());
}

TEST(SystemError, DescribesWithTheCode) {
  // PrintTo in test_registry.h uses the same describe, so failed tests show errors in this form.
  EXPECT_EQ(describe(SystemError{5, "Access is denied."}), "Access is denied. (os error 5)");
}

}  // namespace
}  // namespace tickstone::platform

// The file behind the Linux registry.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <expected>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../../fuzz/exercise.h"
#include "linux/reg_file.h"
#include "linux/registry_file.h"
#include "linux/rename_watch.h"
#include "linux/special_files.h"
#include "test_registry.h"
#include "tickstone/platform/registry.h"
#include "tickstone/platform/utf16.h"
#include "tickstone/try.h"

namespace tickstone::platform {
namespace {

// Checks a registry kept as one .reg text file, at three levels: parse and format on strings,
// RegistryKey on a file in the fixture's folder, and the lock and the replacing of the file called
// directly. A save follows the store's links to a file, locks a ".lock" file beside it, reads and
// changes the content, and renames a new file into place. The tests plant files, links or locks
// first, then make the call, and compare whole file contents, error messages and folder listings,
// so that a stray temporary file or a touched neighbour shows up too.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int value : values) out.push_back(static_cast<std::byte>(value));
  return out;
}

// A file that cannot be opened reads as an empty string here, with no error, so a comparison with
// real content fails when the file is missing. Links are followed: reading the store reads what it
// leads to.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Makes the parent folders and overwrites what is there in place. Through a link it writes the
// target and leaves the link, which the tests on linked stores rely on when they fill a file.
void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // relative() resolves links before it compares, so a link would be listed under its target's
    // name. Tests with links use names_below() instead, which works on the path text.
    names.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  // Folder iteration has no fixed order; sorting lets the tests compare with a literal list.
  std::ranges::sort(names);
  return names;
}

// The exact text format() must give for golden_document(). Numbers are eight hex digits, so 90
// becomes 0000005a. The 30 bytes of "long" wrap after 22 of them with a comma and a backslash, and
// the remaining 8 follow on a line indented by two spaces.
constexpr std::string_view kGolden =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Tickstone]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n"
    "\"backgroundcolor\"=\"#000000\"\n"
    "\"seconds\"=dword:00000001\n"
    "\"size\"=dword:0000005a\n"
    "\"path \\\"x\\\"\"=\"C:\\\\dir\"\n"
    "@=\"default\"\n"
    "\"big\"=hex(5):00,00,00,01\n"
    "\"expand\"=hex(2):25,00,58,00,25,00,00,00\n"
    "\"long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
    "  16,17,18,19,1a,1b,1c,1d\n";

// The same content as kGolden in the form the registry API hands out: strings are UTF-16 with the
// low byte first and a terminating null, and a dword is four bytes with the low byte first. The
// big-endian number keeps its byte order and is written as plain hex.
reg_file::Document golden_document() {
  std::vector<std::byte> long_data;
  for (int i = 0; i < 30; ++i) long_data.push_back(static_cast<std::byte>(i));
  return reg_file::Document{{
      {"HKEY_CURRENT_USER\\Software", {}},
      {"HKEY_CURRENT_USER\\Software\\Tickstone", {}},
      {"HKEY_CURRENT_USER\\Software\\Tickstone\\Orl",
       {
           {"backgroundcolor", {RegistryType::Sz, bytes({'#', 0, '0', 0, '0', 0, '0', 0, '0', 0, '0', 0, '0', 0, 0, 0})}},
           {"seconds", {RegistryType::Dword, bytes({1, 0, 0, 0})}},
           {"size", {RegistryType::Dword, bytes({90, 0, 0, 0})}},
           {"path \"x\"", {RegistryType::Sz, bytes({'C', 0, ':', 0, '\\', 0, 'd', 0, 'i', 0, 'r', 0, 0, 0})}},
           {"", {RegistryType::Sz, bytes({'d', 0, 'e', 0, 'f', 0, 'a', 0, 'u', 0, 'l', 0, 't', 0, 0, 0})}},
           {"big", {RegistryType::DwordBigEndian, bytes({0, 0, 0, 1})}},
           {"expand", {RegistryType::ExpandSz, bytes({'%', 0, 'X', 0, '%', 0, 0, 0})}},
           {"long", {RegistryType::Binary, long_data}},
       }},
  }};
}

TEST(RegFile, WritesTheRegistryEditorsExportFormat) {
  // Each direction is compared with a fixed value. A round trip alone would not notice a mistake
  // that format() and parse() have in common.
  EXPECT_EQ(reg_file::format(golden_document()), kGolden);
  const auto parsed = reg_file::parse(kGolden);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, golden_document());
}

TEST(RegFile, ReadsWhatPeopleAndTheRegistryEditorWrite) {
  // CRLF line ends, comments, blanks, a byte-order mark, short dwords, spaced
  // hex, a repeated value (the last one counts) and a section given twice.
  const std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
      "; written by hand\r\n"
      "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\r\n"
      "  \"size\" = dword:5a \r\n"
      "\"color\"=\"#111111\"\r\n"
      "\"raw\"=hex: 01 , 02,\\\r\n"
      "    03\r\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
      "[hkey_current_user\\software\\tickstone\\orl]\r\n"
      "\"COLOR\"=\"#222222\"\r\n";
  const auto parsed = reg_file::parse(text);
  ASSERT_TRUE(parsed.has_value());
  // Three headings give two keys, because key names are compared without regard to case: the last
  // heading continues the first key instead of starting a third one.
  ASSERT_EQ(parsed->keys.size(), 2u);
  const reg_file::Key& orl = parsed->keys[0];
  ASSERT_EQ(orl.values.size(), 3u);
  // dword:5a has fewer than eight digits and is filled with zeros from the left: 0000005A, stored
  // as 5A 00 00 00.
  EXPECT_EQ(orl.values[0], (reg_file::NamedValue{"size", {RegistryType::Dword, bytes({0x5A, 0, 0, 0})}}));
  // "COLOR" replaces the data of "color" where it stands. The value keeps its place and the
  // spelling that came first, so there are three values and not four.
  EXPECT_EQ(orl.values[1].name, "color");
  EXPECT_EQ(orl.values[1].value.data, bytes({'#', 0, '2', 0, '2', 0, '2', 0, '2', 0, '2', 0, '2', 0, 0, 0}));
  EXPECT_EQ(orl.values[2].value, (RegistryValue{RegistryType::Binary, bytes({1, 2, 3})}));
}

TEST(RegFile, ReadsUtf16FilesWithTheirMark) {
  const std::string utf8 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=\"\xC3\xA4\"\r\n";
  std::string utf16 = "\xFF\xFE";
  const std::u16string units = utf8_to_utf16(utf8).value();
  // Writes each unit low byte first by shifting, which gives the order that the mark FF FE
  // announces whatever the byte order of the machine.
  for (const char16_t unit : units) {
    utf16.push_back(static_cast<char>(unit & 0xFF));
    utf16.push_back(static_cast<char>(unit >> 8));
  }
  const auto parsed = reg_file::parse(utf16);
  ASSERT_TRUE(parsed.has_value());
  // The letter is C3 A4 in UTF-8 and U+00E4 as a character, so it is stored as E4 00, followed by
  // the two bytes of the terminating null.
  EXPECT_EQ(parsed->keys.at(0).values.at(0).value.data, bytes({0xE4, 0, 0, 0}));
}

struct MalformedCase {
  std::string body;  // After the header line, so its first line is line 2.
  std::size_t line;
  std::string_view reason;
};

TEST(RegFile, MalformedFilesAreCorruptAndSayWhere) {
  const std::string_view header = "Windows Registry Editor Version 5.00\n";
  const std::vector<MalformedCase> cases = {
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=\"unterminated\n", 3, "malformed value"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=\"x\" trailing\n", 3, "malformed value"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=dword:123456789\n", 3, "malformed value"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=dword:\n", 3, "malformed value"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=hex:0g\n", 3, "malformed value"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=hex:001\n", 3, "malformed value"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=hex(b:00\n", 3, "malformed value"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=-\n", 3, "malformed value"},
      // Hex values cut off in the middle of a byte or after a comma, as a
      // file cut short leaves them.
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=hex:01,00,0", 3, "malformed value"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=hex(b):01,00,", 3, "malformed value"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=hex:01,\\\n  00,0\n", 3, "malformed value"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=hex:0\n", 3, "malformed value"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=hex:00,\\\n", 3, "a value that runs past the end of the file"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"\n", 3, "malformed value name"},
      {"[HKEY_CURRENT_USER\\A]\nn=\"x\"\n", 3, "malformed value name"},
      {"[HKEY_CURRENT_USER\\A]\n\"n\"=\"\xFF\"\n", 0, "the text is not UTF-8"},
      {"\"n\"=\"value before any key\"\n", 2, "a value before the first key"},
      {"[HKEY_CURRENT_USER\\A\n", 2, "malformed key"},
      {"[-HKEY_CURRENT_USER\\A]\n", 2, "malformed key"},
      {"[HKEY_CURRENT_USER\\\\A]\n", 2, "malformed key"},
      {"[HKEY_CURRENT_USER\\A\\]\n", 2, "malformed key"},
      {"\n; a comment\n[]\n", 4, "malformed key"},
  };
  for (const MalformedCase& c : cases) {
    const auto parsed = reg_file::parse(std::string(header) + c.body);
    ASSERT_FALSE(parsed.has_value()) << c.body;
    // The whole error is compared, so a case that fails for another reason or at another line does
    // not pass.
    EXPECT_EQ(parsed.error(), (reg_file::ParseError{c.line, c.reason})) << c.body;
  }
  constexpr std::string_view kNoHeader = "the header is not \"Windows Registry Editor Version 5.00\"";
  EXPECT_EQ(reg_file::parse("").error(),
            (reg_file::ParseError{0, "the header \"Windows Registry Editor Version 5.00\" is missing"}));
  // The first line that is neither blank nor a comment must be the header, and the error gives
  // that line's number: 1 here, and 3 in the next check, where a blank line and a comment come
  // before the key.
  EXPECT_EQ(reg_file::parse("REGEDIT4\n").error(), (reg_file::ParseError{1, kNoHeader}));
  EXPECT_EQ(reg_file::parse("\n; x\n[HKEY_CURRENT_USER\\A]\n").error(), (reg_file::ParseError{3, kNoHeader}));
  // The header alone is a complete file that has no keys.
  EXPECT_TRUE(reg_file::parse(header).has_value());
}

TEST(RegFile, HexValuesOfWholeBytesRead) {
  // No bytes at all is a valid hex value, with or without blanks after the colon, while a comma
  // with nothing after it is malformed. Blanks around the bytes and capital digits are accepted.
  const std::vector<std::pair<std::string, std::vector<std::byte>>> cases = {
      {"hex:", {}},
      {"hex:  ", {}},
      {"hex:0a", bytes({0x0A})},
      {"hex: 0A , ff ", bytes({0x0A, 0xFF})},
      {"hex:01,\\\n  02,\\\n  03", bytes({1, 2, 3})},
  };
  for (const auto& [data, expected] : cases) {
    // The text ends right after the data, with no line end, so these cases also show that the last
    // line of a file need not have one.
    const auto parsed = reg_file::parse("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"n\"=" + data);
    ASSERT_TRUE(parsed.has_value()) << data;
    EXPECT_EQ(parsed->keys.at(0).values.at(0).value.data, expected) << data;
  }
}

TEST(RegFile, KeepsCommentsAndCrlfLineEnds) {
  // Comments stay above the key or value they were above, or at the end;
  // blank lines and indentation take the written form.
  const std::string hand_edited =
      "; exported for the living room\r\n"
      "Windows Registry Editor Version 5.00\r\n"
      "; the clock\r\n"
      "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\r\n"
      "   ; darker at night\r\n"
      "\"color\"=\"#202020\"\r\n"
      "\r\n"
      "\r\n"
      ";; keep big\r\n"
      "\"size\"=dword:64\r\n"
      "; the end\r\n";
  // What changes is only the layout: the indentation and the two blank lines between the values
  // go, a blank line comes after the header and before the closing comment, and dword:64 is
  // written with eight digits. Every comment stays with its key or value.
  const std::string written =
      "; exported for the living room\r\n"
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; the clock\r\n"
      "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\r\n"
      "; darker at night\r\n"
      "\"color\"=\"#202020\"\r\n"
      ";; keep big\r\n"
      "\"size\"=dword:00000064\r\n"
      "\r\n"
      "; the end\r\n";
  auto parsed = reg_file::parse(hand_edited);
  ASSERT_TRUE(parsed.has_value());
  // The line end is part of the document, taken from the text that was read, and format() uses it
  // for the lines it writes.
  EXPECT_TRUE(parsed->crlf);
  EXPECT_EQ(parsed->keys.at(0).comments, (std::vector<std::string>{"; the clock"}));
  EXPECT_EQ(parsed->keys.at(0).values.at(1).comments, (std::vector<std::string>{";; keep big"}));
  EXPECT_EQ(reg_file::format(*parsed), written);
  // The written form parses back to the same document, so another save does not move comments or
  // change the line ends.
  EXPECT_EQ(reg_file::parse(written), parsed);

  // A long hex value continues its lines with the file's line end too.
  reg_file::find_value(parsed->keys.at(0), "size")->value = {RegistryType::Binary, std::vector<std::byte>(30)};
  const std::string long_value = reg_file::format(*parsed);
  // The 30 bytes do not fit on one line. The continuation after the backslash is the one line end
  // inside a value, and it must be CRLF as well.
  EXPECT_NE(long_value.find(",\\\r\n  00,"), std::string::npos);
  // Equal counts mean that no line feed stands without its carriage return, since no value here
  // holds either character.
  EXPECT_EQ(std::ranges::count(long_value, '\n'), std::ranges::count(long_value, '\r'));
  EXPECT_EQ(reg_file::parse(long_value), parsed);
}

TEST(RegFile, FuzzInputsRoundTrip) {
  // The fuzzer's seeds and the inputs of faults found, through the fuzzer's
  // own check; the files named "corrupt-..." must not parse at all.
  const std::filesystem::path root = std::filesystem::path(TICKSTONE_SOURCE_DIR) / "platform/fuzz";
  std::size_t replayed = 0;
  for (const char* folder : {"corpus/reg_file_fuzz", "regressions"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      SCOPED_TRACE(entry.path().string());
      const std::string text = read_file(entry.path());
      EXPECT_TRUE(fuzz::reg_file_round_trips(text));
      // The file name alone says whether the text must parse. A new regression input that should
      // be refused needs the "corrupt-" prefix, or this check fails for it.
      EXPECT_EQ(reg_file::parse(text).has_value(), !entry.path().filename().string().starts_with("corrupt-"));
      ++replayed;
    }
  }
  // Keeps the test from passing without having read any inputs, as it would if both folders were
  // empty.
  EXPECT_GT(replayed, 2u);
}

TEST(RegFile, KeyNamesMayHoldBrackets) {
  reg_file::Document document;
  // The heading is written as "[HKEY_CURRENT_USER\a]b[c] ]". The key must end at the last bracket
  // of the line, not the first, and the blank before that bracket belongs to the name.
  document.ensure_key("HKEY_CURRENT_USER\\a]b[c] ");
  const auto parsed = reg_file::parse(reg_file::format(document));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->keys.at(0).path, "HKEY_CURRENT_USER\\a]b[c] ");
}

class RegistryFileTest : public ::testing::Test {
protected:
  // Spelled out here instead of being asked from registry_file_path(), so that the first test can
  // check that function against it.
  std::filesystem::path file() const { return registry_.folder() / "tickstone" / "registry.reg"; }

  testing::TestRegistry registry_;
};

TEST_F(RegistryFileTest, LivesUnderTheConfigurationFolder) {
  EXPECT_EQ(registry_file_path().value(), file());
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A configuration folder given as a relative path is passed over, and the default below the home
  // folder is used, so the store's place does not depend on the current folder.
  EXPECT_EQ(registry_file_path().value(), std::filesystem::path("/home/someone/.config/tickstone/registry.reg"));
}

TEST_F(RegistryFileTest, WritesReplaceTheWholeFileAndLeaveNothingBehind) {
  auto key = RegistryKey::create("Software\\Tickstone\\Orl");
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(key->set_value("size", RegistryType::Dword, bytes({60, 0, 0, 0})).has_value());
  const std::string before = read_file(file());

  // A reader that has the old file open keeps seeing all of it: the new
  // content arrives by rename, never by writing into the old file.
  const int old_file = ::open(file().c_str(), O_RDONLY);
  ASSERT_GE(old_file, 0);
  ASSERT_TRUE(key->set_value("size", RegistryType::Dword, bytes({70, 0, 0, 0})).has_value());
  // The buffer has room for 16 bytes more than the old content. If the open file had grown, the
  // extra bytes would be read and the comparison would fail.
  std::string old_content(before.size() + 16, '\0');
  const ssize_t count = ::pread(old_file, old_content.data(), old_content.size(), 0);
  ::close(old_file);
  old_content.resize(static_cast<std::size_t>(count));
  EXPECT_EQ(old_content, before);

  // 70 is 0x46.
  EXPECT_NE(read_file(file()).find("\"size\"=dword:00000046"), std::string::npos);
  // The lock file stays after a save. Removing it would let one writer lock the old file and
  // another a new one of the same name.
  EXPECT_EQ(folder_entries(registry_.folder()),
            (std::vector<std::string>{"tickstone", "tickstone/registry.reg", "tickstone/registry.reg.lock"}));
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // A store that a save makes anew can be read and written by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryFileTest, ACorruptFileReadsAsEmptyAndIsKeptAsideWhenReplaced) {
  const std::string corrupt =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n\"size\"=dword:5";
  write_file(file(), corrupt + "a\n\"color\"=\"#cc99");  // Cut off in the middle of a line.

  EXPECT_EQ(RegistryKey::open_for_reading("Software\\Tickstone\\Orl").error(),
            (SystemError{kErrorRegistryCorrupt, "Cannot read " + file().string() + ": line 5: malformed value"}));
  // Creating the key writes a new file; the unreadable one is kept beside it.
  auto key = RegistryKey::create("Software\\Tickstone\\Orl");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(read_file(file().string() + ".corrupt"), corrupt + "a\n\"color\"=\"#cc99");
  EXPECT_EQ(key->query_value("size", 4).error().code, kErrorFileNotFound);
  EXPECT_TRUE(reg_file::parse(read_file(file())).has_value());
}

TEST_F(RegistryFileTest, EveryCorruptFileIsKeptUnderANameOfItsOwn) {
  std::vector<std::string> edits;
  for (int i = 1; i <= 3; ++i) {
    // A hex value cut off in a byte is corrupt, not a shorter value.
    edits.push_back("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n\"edit " +
                    std::to_string(i) + "\"=hex:01,0");
    // Overwrites the valid file that the create() of the round before has left, so each round
    // starts from a corrupt store with a text of its own.
    write_file(file(), edits.back());
    EXPECT_EQ(RegistryKey::open_for_reading("Software\\Tickstone\\Orl").error().message,
              "Cannot read " + file().string() + ": line 4: malformed value");
    ASSERT_TRUE(RegistryKey::create("Software\\Tickstone\\Orl").has_value());
  }
  // The first copy has no number and the second has 2, so there is no ".corrupt.1". Each copy
  // holds its own round's text, which shows that none was overwritten.
  EXPECT_EQ(read_file(file().string() + ".corrupt"), edits[0]);
  EXPECT_EQ(read_file(file().string() + ".corrupt.2"), edits[1]);
  EXPECT_EQ(read_file(file().string() + ".corrupt.3"), edits[2]);
  EXPECT_EQ(folder_entries(registry_.folder()),
            (std::vector<std::string>{"tickstone", "tickstone/registry.reg", "tickstone/registry.reg.corrupt",
                                      "tickstone/registry.reg.corrupt.2", "tickstone/registry.reg.corrupt.3",
                                      "tickstone/registry.reg.lock"}));
}

TEST_F(RegistryFileTest, PastTheLastCorruptCopyAWriteIsRefused) {
  write_file(file().string() + ".corrupt", "kept 1");
  // Takes up every name a copy could have: ".corrupt" from the line above and ".corrupt.2" to
  // ".corrupt.100" make 100 files.
  for (int i = 2; i <= kMaxCorruptCopies; ++i) {
    write_file(file().string() + ".corrupt." + std::to_string(i), "kept " + std::to_string(i));
  }
  const std::string corrupt = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=?\n";
  write_file(file(), corrupt);
  // With no name free for a copy, the save fails instead of dropping the corrupt file or an older
  // copy. The store stays as it is until someone makes room.
  EXPECT_EQ(RegistryKey::create("Software\\Tickstone\\Orl").error(),
            (SystemError{kErrorAlreadyExists, "Cannot keep a copy of " + file().string() +
                                                  ": 100 corrupt copies are kept beside it already; move them away "
                                                  "to save again"}));
  EXPECT_EQ(read_file(file()), corrupt);
  EXPECT_EQ(read_file(file().string() + ".corrupt.100"), "kept 100");
  // The folder itself, the store, the 100 copies and the lock file: 103 names.
  EXPECT_EQ(folder_entries(registry_.folder()).size(), 1u + 1u + 100u + 1u);  // No temporary file left.
}

TEST_F(RegistryFileTest, OnlyARegularFileIsReadAndNothingWaits) {
  for (const testing::SpecialFile& c : testing::special_files()) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(file().parent_path());
    c.make(file());
    // Reading and creating must give the same error, because creating a key has to read the store
    // first. The message therefore says "read" in both.
    const SystemError expected{kErrorAccessDenied, "Cannot read " + file().string() + ": " + std::string(c.reason)};
    EXPECT_EQ(RegistryKey::open_for_reading("Software\\Tickstone\\Orl").error(), expected);
    EXPECT_EQ(RegistryKey::create("Software\\Tickstone\\Orl").error(), expected);
    // symlink_status() looks at the path itself and does not follow a link, so this fails if the
    // save has put a regular file in the place of the special one.
    EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file())));
    // A file of the wrong kind is not a corrupt file: it is refused, and no copy is made of it.
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".corrupt"));
    std::filesystem::remove(file());
  }

  // The name must be free for mkfifo(). The calls above may have left a lock file, and remove()
  // does not mind if there is none.
  std::filesystem::remove(file().string() + ".lock");
  ASSERT_EQ(::mkfifo((file().string() + ".lock").c_str(), 0600), 0);
  // The lock file is held to the same rule as the store. Opening a FIFO in the ordinary way could
  // wait for its other end, so the kind is checked and reported instead.
  EXPECT_EQ(RegistryKey::create("Software\\Tickstone\\Orl").error(),
            (SystemError{kErrorAccessDenied,
                         "Cannot lock " + file().string() + ".lock: Is a FIFO, not a regular file"}));
}

TEST_F(RegistryFileTest, AFileOverTheSizeLimitIsRefusedAndKept) {
  // Well-formed, only too large: a comment line pads it past the limit.
  std::string large = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n;";
  // One byte past the limit: 1048576 + 1 = 1048577, the size in the message. The padding continues
  // the comment that the ";" begins.
  large.resize(kMaxRegistryFileBytes + 1, 'x');
  write_file(file(), large);
  const SystemError expected{kErrorFileTooLarge,
                             "Cannot read " + file().string() + ": it holds 1048577 bytes; the limit is 1048576"};
  EXPECT_EQ(RegistryKey::open_for_reading("Software\\Tickstone\\Orl").error(), expected);
  // Adding a small key is refused too, since a save rewrites the whole file and would need the
  // content that may not be read. The file is not treated as corrupt either, so no copy appears in
  // the listing below.
  EXPECT_EQ(RegistryKey::create("Software\\Tickstone\\Other").error(), expected);
  EXPECT_EQ(read_file(file()), large);
  EXPECT_EQ(folder_entries(registry_.folder()),
            (std::vector<std::string>{"tickstone", "tickstone/registry.reg", "tickstone/registry.reg.lock"}));
}

TEST_F(RegistryFileTest, AWriteOverTheSizeLimitIsRefused) {
  auto key = RegistryKey::create("Software\\Tickstone\\Orl");
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(key->set_value("size", RegistryType::Dword, bytes({60, 0, 0, 0})).has_value());
  const std::string before = read_file(file());

  // Binary data takes three characters a byte in the file.
  const std::vector<std::byte> data(kMaxRegistryFileBytes / 3, std::byte{0x7F});
  // Builds the document that the refused write would have produced, to get the exact size for the
  // message. The key just created is the last in the file, so the value goes into keys.back().
  reg_file::Document would_be = reg_file::parse(before).value();
  would_be.keys.back().values.push_back({"big", {RegistryType::Binary, data}, {}});
  const std::size_t size = reg_file::format(would_be).size();
  // Checks the premise: if the format ever became more compact, the test would stop here and not
  // report a wrong error.
  ASSERT_GT(size, kMaxRegistryFileBytes);
  EXPECT_EQ(key->set_value("big", RegistryType::Binary, data).error(),
            (SystemError{kErrorFileTooLarge, "Cannot write " + file().string() + ": it would hold " +
                                                 std::to_string(size) + " bytes; the limit is 1048576"}));
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(folder_entries(registry_.folder()),
            (std::vector<std::string>{"tickstone", "tickstone/registry.reg", "tickstone/registry.reg.lock"}));
}

TEST_F(RegistryFileTest, WritersWaitForTheLockABoundedTime) {
  std::filesystem::create_directories(file().parent_path());
  // Another open file description conflicts with the store's own flock as
  // another process's would.
  const int holder = ::open((file().string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  // Taken before the first acquire(), so that call cannot get the lock and must give up after its
  // 50 ms.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_EQ(RegistryFileLock::acquire(file(), std::chrono::milliseconds{50}).error(),
            (SystemError{kErrorLockViolation,
                         "Cannot lock " + file().string() + ".lock: another process still holds it after 50 ms"}));

  // A lock let go while a writer waits is taken.
  std::thread release([holder] {
    // The lock goes when the thread closes the descriptor, the one reference to that open file.
    // acquire() normally starts waiting before that, and its wait must be longer than these 100
    // ms.
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    ::close(holder);
  });
  const auto lock = RegistryFileLock::acquire(file(), kRegistryLockWait);
  // The thread is joined before the result is checked, because destroying a thread that is still
  // joinable ends the process.
  release.join();
  EXPECT_TRUE(lock.has_value());
}

TEST_F(RegistryFileTest, ABatchIsOneRewriteOrNothing) {
  auto key = RegistryKey::create("Software\\Tickstone\\Orl");
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(key->set_value("gone", RegistryType::Dword, bytes({1, 0, 0, 0})).has_value());
  // The watch starts after the key and its first value are saved, so it counts the renames of the
  // batch alone.
  testing::RenameWatch renames(file().parent_path());
  ASSERT_TRUE(renames.watching());
  // A batch may remove a name that is not there without an error, unlike delete_value(), which
  // reports that the value was not found.
  const std::vector<RegistryChange> changes = {
      {"a", RegistryValue{RegistryType::Dword, bytes({1, 0, 0, 0})}},
      {"gone", std::nullopt},
      {"never there", std::nullopt},
      {"b", RegistryValue{RegistryType::Sz, bytes({'x', 0, 0, 0})}},
  };
  ASSERT_TRUE(key->apply(changes).has_value());
  // Each save is one rename, so four changes and one rename mean that no reader can see a part of
  // the batch.
  EXPECT_EQ(renames.count(), 1);
  const std::string after =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\n"
      "[HKEY_CURRENT_USER\\Software\\Tickstone]\n\n[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n"
      "\"a\"=dword:00000001\n\"b\"=\"x\"\n";
  EXPECT_EQ(read_file(file()), after);

  // One bad name fails the whole batch before anything is written.
  const std::vector<RegistryChange> bad = {
      {"a", RegistryValue{RegistryType::Dword, bytes({2, 0, 0, 0})}},
      {"line\nbreak", std::nullopt},
  };
  // The first change is valid and would set "a" to 2. The file still equals `after`, where "a" is
  // 1, so the names are checked before any change is written.
  EXPECT_EQ(key->apply(bad).error().code, kErrorInvalidParameter);
  EXPECT_EQ(read_file(file()), after);
  // A key opened for reading refuses the batch even though its content would be accepted.
  EXPECT_EQ(RegistryKey::open_for_reading("Software\\Tickstone\\Orl")->apply(changes).error().code,
            kErrorAccessDenied);
}

struct FirstWriteCase {
  std::string_view what;
  std::optional<std::string> before;  // Nothing: no file yet.
  std::string after;
};

TEST_F(RegistryFileTest, CreatingAKeyWithItsValuesIsOneRewrite) {
  constexpr std::string_view kHead = "Windows Registry Editor Version 5.00\n\n";
  const std::string parents = "[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Tickstone]\n\n";
  const std::string orl = "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n";
  const std::string other = "[HKEY_CURRENT_USER\\Software\\Tickstone\\Other]\n\"b\"=dword:00000002\n";
  // Missing parent keys are written before the new key, and added at the end of a file that has
  // other keys. Where the key is there already, no parents are added: in the last case the file
  // keeps its single heading, and just the values change.
  const std::vector<FirstWriteCase> cases = {
      {"no file", std::nullopt, std::string(kHead) + parents + orl + "\"a\"=dword:00000001\n"},
      {"a file of another key", std::string(kHead) + other,
       std::string(kHead) + other + "\n" + parents + orl + "\"a\"=dword:00000001\n"},
      {"a file that has the key", std::string(kHead) + orl + "\"gone\"=dword:00000003\n",
       std::string(kHead) + orl + "\"a\"=dword:00000001\n"},
  };
  const std::vector<RegistryChange> changes = {
      {"a", RegistryValue{RegistryType::Dword, bytes({1, 0, 0, 0})}},
      {"gone", std::nullopt},
  };
  for (const FirstWriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file());
    // The watch needs a folder that exists, and in the case without a file nothing else makes it
    // before the call.
    std::filesystem::create_directories(file().parent_path());
    if (c.before) write_file(file(), *c.before);
    testing::RenameWatch renames(file().parent_path());
    ASSERT_TRUE(renames.watching());
    ASSERT_TRUE(RegistryKey::create_and_apply("Software\\Tickstone\\Orl", changes).has_value());
    // Making the key and setting its values must not be two saves, or a crash between them could
    // leave the key without its values.
    EXPECT_EQ(renames.count(), 1);
    EXPECT_EQ(read_file(file()), c.after);
  }

  // A bad name fails the whole call before the file is touched.
  std::filesystem::remove(file());
  const std::vector<RegistryChange> bad = {{"a", RegistryValue{RegistryType::Dword, bytes({1, 0, 0, 0})}},
                                           {"line\nbreak", std::nullopt}};
  EXPECT_EQ(RegistryKey::create_and_apply("Software\\Tickstone\\Orl", bad).error().code, kErrorInvalidParameter);
  // Two backslashes in a row leave an empty part in the key's path, which is refused like a line
  // break in a value's name.
  EXPECT_EQ(RegistryKey::create_and_apply("Software\\\\Orl", changes).error().code, kErrorInvalidParameter);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(RegistryFileTest, HandEditedCommentsAndLineEndsSurviveAWrite) {
  write_file(file(),
             "Windows Registry Editor Version 5.00\r\n\r\n"
             "; the living room clock\r\n"
             "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\r\n"
             "; darker at night\r\n"
             "\"color\"=\"#202020\"\r\n"
             "\"size\"=dword:5a\r\n");
  auto key = RegistryKey::create("Software\\Tickstone\\Orl");
  ASSERT_TRUE(key.has_value());
  // The new data goes into the line that is there, so the comment above "color" stays above it.
  // Deleting "size" takes its line out and leaves the rest alone.
  ASSERT_TRUE(key->set_value("color", RegistryType::Sz, bytes({'#', 0, '1', 0, 0, 0})).has_value());
  ASSERT_TRUE(key->delete_value("size").has_value());
  EXPECT_EQ(read_file(file()),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "; the living room clock\r\n"
            "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\r\n"
            "; darker at night\r\n"
            "\"color\"=\"#1\"\r\n");
}

TEST_F(RegistryFileTest, ReadsAndFailedDeletesNeverTouchACorruptFile) {
  const std::string corrupt = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n\"x\"=?\n";
  // The handle is opened while the store is valid, and the corrupt text is put in place
  // afterwards. The calls below go through this handle.
  auto key = RegistryKey::create("Software\\Tickstone\\Orl");
  ASSERT_TRUE(key.has_value());
  write_file(file(), corrupt);
  // A corrupt store reads as one without keys, so to an open handle its key looks deleted.
  EXPECT_EQ(key->query_value("x", 64).error().code, kErrorKeyDeleted);
  // Nothing is found, so there is nothing to write. A corrupt file is moved aside by a save that
  // replaces it, not by a failed delete.
  EXPECT_EQ(key->delete_value("x").error().code, kErrorFileNotFound);
  EXPECT_EQ(read_file(file()), corrupt);
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".corrupt"));
}

TEST_F(RegistryFileTest, AFolderInPlaceOfTheFileIsAnErrorAndStaysAsItIs) {
  // The folder is not empty, so a save that removed or replaced it would also lose "inside", which
  // the last check looks for.
  std::filesystem::create_directories(file() / "inside");
  EXPECT_FALSE(RegistryKey::open_for_reading("Software\\Tickstone\\Orl").has_value());
  const auto key = RegistryKey::create("Software\\Tickstone\\Orl");
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error().code, kErrorAccessDenied);
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
}

TEST_F(RegistryFileTest, KeyNamesCannotLeaveTheFile) {
  // A backslash separates keys, so the first name makes keys called ".." inside the file. A slash
  // is an ordinary character in a name and leads to no path on disk.
  for (const std::string_view face : {"..\\..\\..\\escape", "../../escape", "/etc/passwd", "a\\b"}) {
    auto key = RegistryKey::create("Software\\Tickstone\\" + std::string(face));
    ASSERT_TRUE(key.has_value()) << face;
    ASSERT_TRUE(key->set_value("v", RegistryType::Dword, bytes({1, 0, 0, 0})).has_value());
  }
  EXPECT_EQ(folder_entries(registry_.folder()),
            (std::vector<std::string>{"tickstone", "tickstone/registry.reg", "tickstone/registry.reg.lock"}));
  const auto parsed = reg_file::parse(read_file(file()));
  ASSERT_TRUE(parsed.has_value());
  // The name with slashes is stored as it was given, as one key below Tickstone.
  EXPECT_NE(parsed->find_key("HKEY_CURRENT_USER\\Software\\Tickstone\\../../escape"), nullptr);
  // A line break would split the heading in the text, and the others have an empty part: in the
  // middle, at the front or at the end.
  for (const std::string_view bad : {"Software\\Tickstone\\a\nb", "Software\\\\x", "\\Software", "Software\\"}) {
    EXPECT_EQ(RegistryKey::create(bad).error().code, kErrorInvalidParameter) << bad;
  }
  auto key = RegistryKey::create("Software\\Tickstone\\Orl");
  EXPECT_EQ(key->set_value("line\nbreak", RegistryType::Dword, bytes({1, 0, 0, 0})).error().code,
            kErrorInvalidParameter);
}

TEST_F(RegistryFileTest, LargeValuesStayBounded) {
  auto key = RegistryKey::create("Software\\Tickstone\\Orl");
  ASSERT_TRUE(key.has_value());
  const std::vector<std::byte> large(256u << 10, std::byte{'a'});
  // 262144 bytes of 'a' form 131072 UTF-16 units without a terminating null. The value comes back
  // with the same size, so no null is added to it on the way.
  ASSERT_TRUE(key->set_value("color", RegistryType::Sz, large).has_value());
  const auto reader = RegistryKey::open_for_reading("Software\\Tickstone\\Orl");
  ASSERT_TRUE(reader.has_value());
  // The second argument is the most the caller accepts. A larger value is an error and is not cut
  // to fit; a limit of exactly its size, as in the next check, is enough.
  EXPECT_EQ(reader->query_value("color", 65536).error().code, kErrorMoreData);
  EXPECT_EQ(reader->query_value("color", 256u << 10)->data.size(), 256u << 10);
}

TEST_F(RegistryFileTest, ConcurrentWritersKeepEachOthersValues) {
  constexpr int kValues = 20;
  // The lambda returns nothing because the ASSERT macros leave the function with a plain return.
  // Each thread opens a key of its own, so the two share the file alone.
  auto write = [](std::string prefix) {
    auto key = RegistryKey::create("Software\\Tickstone\\Orl");
    for (int i = 0; i < kValues; ++i) {
      ASSERT_TRUE(key->set_value(prefix + std::to_string(i), RegistryType::Dword, bytes({i, 0, 0, 0})).has_value());
    }
  };
  std::thread first(write, "a");
  std::thread second(write, "b");
  first.join();
  second.join();
  const auto key = RegistryKey::open_for_reading("Software\\Tickstone\\Orl");
  ASSERT_TRUE(key.has_value());
  for (int i = 0; i < kValues; ++i) {
    // A writer that read the file before it held the lock could write back a text without the
    // other's latest value. All 40 values must be there.
    EXPECT_TRUE(key->query_value("a" + std::to_string(i), 4).has_value()) << i;
    EXPECT_TRUE(key->query_value("b" + std::to_string(i), 4).has_value()) << i;
  }
}


// ---- Where a write goes, what it keeps, what it leaves.

// The names below a folder as they stand, links not followed.
std::vector<std::string> names_below(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // lexically_relative() compares the path text alone, so a link is listed under its own name,
    // even one that leads nowhere.
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  std::ranges::sort(names);
  return names;
}

// The dot files below a folder: a save leaves none of its temporary files.
std::vector<std::string> dot_files(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : names_below(folder)) {
    if (std::filesystem::path(name).filename().string().starts_with('.')) names.push_back(name);
  }
  return names;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  // stat() follows links, so for a linked store this is the target's mode. A failed call is
  // reported and leaves the zeroed structure, which gives mode 0.
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A leftover such as a save ended half-way leaves: a temporary file of the
// pattern the save uses, made the way the save makes it.
std::filesystem::path make_leftover(const std::filesystem::path& file) {
  std::string name = (file.parent_path() / ("." + file.filename().string() + ".tickstone-tmp-XXXXXX")).string();
  // mkstemp() writes the random letters over the X's in this string, so `name` is the path of the
  // file it made once the call returns.
  const int fd = ::mkstemp(name.data());
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  return name;
}

// The comment shows that a save keeps a person's text, and the size of 0x50, 80, differs from the
// 60 that size_sixty() sets. A file that still equals this text has not been saved to.
constexpr std::string_view kLinkedStore =
    "Windows Registry Editor Version 5.00\n\n; kept with my other settings\n"
    "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n\"size\"=dword:00000050\n";

const std::vector<RegistryChange>& size_sixty() {
  // 60 is 0x3c, the number that the tests look for in the file after a save.
  static const std::vector<RegistryChange> changes = {
      {"size", RegistryValue{RegistryType::Dword, bytes({60, 0, 0, 0})}}};
  return changes;
}

struct LinkCase {
  std::string_view what;
  // Puts the links in place (the store and the folder "elsewhere" exist)
  // and gives the file they lead to.
  std::function<std::filesystem::path(const std::filesystem::path& store, const std::filesystem::path& elsewhere)>
      make;
};

TEST_F(RegistryFileTest, AWriteGoesThroughSymbolicLinksToTheFileTheyName) {
  namespace fs = std::filesystem;
  const std::vector<LinkCase> cases = {
      {"an absolute link",
       [](const fs::path& store, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere / "settings.reg", store);
         return elsewhere / "settings.reg";
       }},
      // Read from the folder that holds the link, as the system reads it.
      {"a relative link",
       [](const fs::path& store, const fs::path&) {
         // The store lies in the "tickstone" folder, so ".." is the fixture's folder and the
         // target is "elsewhere" beside it.
         fs::create_symlink("../elsewhere/settings.reg", store);
         return store.parent_path().parent_path() / "elsewhere" / "settings.reg";
       }},
      // The system's own limit, relative and absolute links by turns.
      {"a chain of 40 links",
       [](const fs::path& store, const fs::path& elsewhere) {
         fs::path next = elsewhere / "settings.reg";
         // Makes link39 down to link1, each naming the one made before it; with the store's own
         // link that is 40. Odd ones hold a bare file name, which works because they all lie in
         // "elsewhere", and even ones hold the full path.
         for (int i = 39; i >= 1; --i) {
           const fs::path link = elsewhere / ("link" + std::to_string(i));
           fs::create_symlink(i % 2 == 0 ? next : next.filename(), link);
           next = link;
         }
         fs::create_symlink(next, store);
         return elsewhere / "settings.reg";
       }},
      // "linked/.." is the folder above linked's target, not the folder that
      // holds "linked", so the text of the link is not tidied before use.
      {"a folder link before ..",
       [](const fs::path& store, const fs::path& elsewhere) {
         fs::create_directories(elsewhere / "inner");
         fs::create_symlink(elsewhere / "inner", store.parent_path() / "linked");
         fs::create_symlink("linked/../settings.reg", store);
         return elsewhere / "settings.reg";
       }},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(registry_.folder());
    fs::create_directories(file().parent_path());
    const fs::path elsewhere = registry_.folder() / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path target = c.make(file(), elsewhere);
    // Read before the save and compared after it: the rename must put the new file in the target's
    // place, not in the link's.
    const fs::path link_text = fs::read_symlink(file());
    write_file(target, kLinkedStore);
    // Not the 0600 that a new file gets, so the check of the mode below shows that it was carried
    // over from the old file.
    fs::permissions(target, fs::perms(0644));
    // Lies beside the target, not beside the link. The save must clear it away there, which the
    // check for dot files shows.
    make_leftover(target);

    ASSERT_EQ(RegistryKey::open_for_reading("Software\\Tickstone\\Orl")->query_value("size", 4)->data,
              bytes({0x50, 0, 0, 0}));
    ASSERT_TRUE(RegistryKey::create_and_apply("Software\\Tickstone\\Orl", size_sixty()).has_value());
    EXPECT_EQ(fs::read_symlink(file()), link_text);
    EXPECT_EQ(read_file(target),
              "Windows Registry Editor Version 5.00\n\n; kept with my other settings\n"
              "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n\"size\"=dword:0000003c\n");
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_EQ(dot_files(registry_.folder()), std::vector<std::string>{});
    // The lock is taken where the file is written.
    EXPECT_TRUE(fs::is_regular_file(target.string() + ".lock"));
    EXPECT_FALSE(fs::exists(file().string() + ".lock"));
  }
}

TEST_F(RegistryFileTest, ADanglingLinkMakesTheFileItNamesInAFolderThatExists) {
  namespace fs = std::filesystem;
  fs::create_directories(file().parent_path());
  fs::create_directories(registry_.folder() / "elsewhere");
  fs::create_symlink("../elsewhere/new.reg", file());
  // A link to a file that does not exist reads like a missing store.
  EXPECT_EQ(RegistryKey::open_for_reading("Software\\Tickstone\\Orl").error().code, kErrorFileNotFound);
  ASSERT_TRUE(RegistryKey::create_and_apply("Software\\Tickstone\\Orl", size_sixty()).has_value());
  EXPECT_EQ(fs::read_symlink(file()), "../elsewhere/new.reg");
  EXPECT_NE(read_file(registry_.folder() / "elsewhere" / "new.reg").find("\"size\"=dword:0000003c"),
            std::string::npos);
  EXPECT_EQ(mode_of(registry_.folder() / "elsewhere" / "new.reg"), 0600u);

  // A folder is never made for a link: only the store's own folder is ours.
  // The lock beside the file is the first thing that needs the folder.
  fs::remove(file());
  fs::create_symlink("../missing/new.reg", file());
  // The link's text is joined to its folder as it stands, so ".." remains in the message.
  EXPECT_EQ(RegistryKey::create_and_apply("Software\\Tickstone\\Orl", size_sixty()).error(),
            (SystemError{kErrorFileNotFound, "Cannot open " + file().parent_path().string() +
                                                 "/../missing/new.reg.lock: No such file or directory"}));
  EXPECT_FALSE(fs::exists(registry_.folder() / "missing"));
  EXPECT_EQ(fs::read_symlink(file()), "../missing/new.reg");
}

// A lock that cannot be had beside the file a link leads to (its folder
// read-only, or here a folder in the lock file's place) fails the changes
// that write, with the reason; those that find nothing to do answer as
// before, and the file stays as it was.
TEST_F(RegistryFileTest, ALockThatCannotBeHadFailsOnlyTheChangesThatWrite) {
  namespace fs = std::filesystem;
  const fs::path target = registry_.folder() / "dotfiles" / "tickstone.reg";
  write_file(target, kLinkedStore);
  // A folder by that name makes opening the lock file for writing fail, for root as well, which
  // missing permissions would not.
  fs::create_directories(target.string() + ".lock");
  fs::create_directories(file().parent_path());
  fs::create_symlink(target, file());

  auto key = RegistryKey::create("Software\\Tickstone\\Orl");
  ASSERT_TRUE(key.has_value()) << "the key is there already: nothing to write";
  // The missing value is found to be missing without the lock, so its absence is the error, not
  // the lock.
  EXPECT_EQ(key->delete_value("missing").error().code, kErrorFileNotFound);
  // The literal has three characters written out and a terminating null, which together are the
  // four bytes 3C 00 00 00, or 60.
  const auto refused = key->set_value("size", RegistryType::Dword, std::as_bytes(std::span("\x3c\0\0", 4)));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Cannot open " + target.string() + ".lock: Is a directory");
  EXPECT_EQ(read_file(target), kLinkedStore);
}

struct RefusedLinkCase {
  std::string_view what;
  // Puts the links in place and gives the message's end (after "Cannot write ").
  std::function<std::string(const std::filesystem::path& store)> make;
};

TEST_F(RegistryFileTest, LinksToWhatIsNoRegularFileAreNeverWrittenThrough) {
  namespace fs = std::filesystem;
  const std::vector<RefusedLinkCase> cases = {
      {"a link to a folder",
       [](const fs::path& store) {
         fs::create_directories(store.parent_path() / "folder");
         fs::create_symlink("folder", store);
         return (store.parent_path() / "folder").string() + ": Is a directory";
       }},
      {"a link to a FIFO",
       [](const fs::path& store) {
         EXPECT_EQ(::mkfifo((store.parent_path() / "fifo").c_str(), 0600), 0);
         fs::create_symlink(store.parent_path() / "fifo", store);
         return (store.parent_path() / "fifo").string() + ": Is a FIFO, not a regular file";
       }},
      {"a chain that ends at /dev/zero",
       [](const fs::path& store) {
         fs::create_symlink("/dev/zero", store.parent_path() / "zero");
         fs::create_symlink("zero", store);
         return std::string("/dev/zero: Is a character device, not a regular file");
       }},
      {"a loop",
       [](const fs::path& store) {
         fs::create_symlink("registry.reg", store.parent_path() / "loop");
         fs::create_symlink("loop", store);
         return store.string() + ": Too many levels of symbolic links";
       }},
      {"a chain of 41 links",
       [](const fs::path& store) {
         write_file(store.parent_path() / "settings.reg", kLinkedStore);
         std::string next = "settings.reg";
         // Makes link40 down to link1, with link40 naming the file; the store's link makes it 41.
         // The file at the end is a valid store, so the number of links is the one reason to
         // refuse it.
         for (int i = 40; i >= 1; --i) {
           fs::create_symlink(next, store.parent_path() / ("link" + std::to_string(i)));
           next = "link" + std::to_string(i);
         }
         fs::create_symlink(next, store);
         return store.string() + ": Too many levels of symbolic links";
       }},
  };
  for (const RefusedLinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(registry_.folder());
    fs::create_directories(file().parent_path());
    const std::string reason = c.make(file());
    // The lock can be had in these cases, so the error below comes from the replacing of the file
    // and not from the locking.
    const auto lock = RegistryFileLock::acquire(file(), kRegistryLockWait);
    ASSERT_TRUE(lock.has_value());
    // Listed after the lock is taken, because taking it can make a lock file that would otherwise
    // look like a trace of the refused write.
    const std::vector<std::string> before = names_below(registry_.folder());
    EXPECT_EQ(replace_registry_file(*lock, file(), std::string(kLinkedStore), OldFile::Replace).error().message,
              "Cannot write " + reason);
    EXPECT_EQ(names_below(registry_.folder()), before);
  }
}

TEST_F(RegistryFileTest, OnlyTheUsersOwnLinksAreFollowedForWriting) {
  namespace fs = std::filesystem;
  fs::create_directories(file().parent_path());
  const fs::path target = file().parent_path() / "settings.reg";
  write_file(target, kLinkedStore);
  const fs::path middle = file().parent_path() / "middle";
  fs::create_symlink("settings.reg", middle);
  // The chain has two links, and just the second is given away below, so looking at the owner of
  // the store's own link would not be enough.
  fs::create_symlink("middle", file());
  // Another user's link in the chain: root running with someone's home
  // folder must not be led to a file of its own choosing.
  if (::lchown(middle.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "Giving a link to another user needs root: " << std::strerror(errno);
  }
  EXPECT_EQ(RegistryKey::create_and_apply("Software\\Tickstone\\Orl", size_sixty()).error(),
            (SystemError{kErrorAccessDenied, "Cannot write " + file().string() + ": the symbolic link " +
                                                 middle.string() + " belongs to another user"}));
  // The target itself still belongs to the user and could be written; it is the link on the way to
  // it that makes the save refuse.
  EXPECT_EQ(read_file(target), kLinkedStore);
  EXPECT_TRUE(fs::is_symlink(file()));
  // Reading follows any link, as open() does.
  EXPECT_TRUE(RegistryKey::open_for_reading("Software\\Tickstone\\Orl").has_value());
}

struct StoreLayout {
  std::string_view what;
  // Puts the store in place, holding kLinkedStore, and gives the file a save
  // writes.
  std::function<std::filesystem::path(const std::filesystem::path& store)> make;
};

// A name of the tables below, where "*" stands for the name of the file.
std::string named_after(std::string_view pattern, std::string_view file_name) {
  std::string name;
  // ".*.orig12" with "registry.reg" gives ".registry.reg.orig12". The leading dot is part of the
  // pattern and not added here.
  for (const char c : pattern) {
    if (c == '*') {
      name += file_name;
    } else {
      name += c;
    }
  }
  return name;
}

TEST_F(RegistryFileTest, ASaveRemovesTheTemporaryFilesOfASaveEndedHalfWay) {
  namespace fs = std::filesystem;
  const std::vector<StoreLayout> layouts = {
      {"the store itself",
       [](const fs::path& store) {
         write_file(store, kLinkedStore);
         return store;
       }},
      {"a linked store's target",
       [](const fs::path& store) {
         const fs::path target = store.parent_path().parent_path() / "dotfiles" / "tickstone.reg";
         write_file(target, kLinkedStore);
         fs::create_symlink("../dotfiles/tickstone.reg", store);
         return target;
       }},
  };
  // Names people give files of their own beside the file ("*" is its name),
  // and names that only look like ours.
  const std::vector<std::string_view> hand_made = {
      ".*.backup", ".*.orig12", "*.backup",
      // The earlier naming of the temporary files, ".*.XXXXXX": a leftover of
      // it cannot be told from a person's file, so it stays.
      ".*.Ab12Cd",
      // The marker with too short, too long or no random part, or one of
      // other letters; in other case, without the dot, or for another file.
      ".*.tickstone-tmp-Ab12C", ".*.tickstone-tmp-Ab12Cde", ".*.tickstone-tmp-", ".*.tickstone-tmp-Ab-2Cd",
      ".*.tickstone-tmp-Ab12Cd.bak", ".*.TICKSTONE-TMP-Ab12Cd", "*.tickstone-tmp-Ab12Cd",
      ".other.reg.tickstone-tmp-Ab12Cd"};
  for (const StoreLayout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    fs::remove_all(registry_.folder());
    fs::create_directories(file().parent_path());
    const fs::path target = layout.make(file());
    const fs::path folder = target.parent_path();
    const std::string name = target.filename().string();
    // Ours: one made as a save makes it, and one with each kind of random
    // letter (small, digit, capital).
    const fs::path leftover = make_leftover(target);
    write_file(folder / named_after(".*.tickstone-tmp-zz09AZ", name), "also ours");
    // The user's own files, beside the file and beside the store's link.
    std::vector<fs::path> kept;
    for (const std::string_view pattern : hand_made) {
      // Planted in both folders. The sweep belongs in the target's folder, and for a linked store
      // the names beside the link must stay too. In the first layout both are the same folder, and
      // the same files are written twice.
      kept.push_back(folder / named_after(pattern, name));
      kept.push_back(file().parent_path() / named_after(pattern, file().filename().string()));
    }
    for (const fs::path& path : kept) write_file(path, "someone else's");
    // Our names, but not regular files of ours: not ours to remove.
    fs::create_directories(folder / named_after(".*.tickstone-tmp-Folder", name));
    // "Folder", "Linked", "FIFO00" and "Others" are six letters or digits like a real random part,
    // so the name alone would mark these for removal. What keeps them is their kind or their
    // owner.
    fs::create_symlink(name, folder / named_after(".*.tickstone-tmp-Linked", name));
    ASSERT_EQ(::mkfifo((folder / named_after(".*.tickstone-tmp-FIFO00", name)).c_str(), 0600), 0);
    const fs::path others = folder / named_after(".*.tickstone-tmp-Others", name);
    write_file(others, "another user's");
    // Giving a file away needs root. Without it the file stays the user's own and is rightly
    // swept, so the last check expects it to exist only if this call succeeded.
    const bool others_kept = ::chown(others.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0;

    ASSERT_TRUE(RegistryKey::create_and_apply("Software\\Tickstone\\Orl", size_sixty()).has_value());
    // Shows that the save itself went through with all these names in the folder.
    EXPECT_NE(read_file(target).find("\"size\"=dword:0000003c"), std::string::npos);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(folder / named_after(".*.tickstone-tmp-zz09AZ", name)));
    for (const fs::path& path : kept) EXPECT_EQ(read_file(path), "someone else's") << path;
    EXPECT_TRUE(fs::is_directory(folder / named_after(".*.tickstone-tmp-Folder", name)));
    EXPECT_TRUE(fs::is_symlink(folder / named_after(".*.tickstone-tmp-Linked", name)));
    EXPECT_TRUE(fs::is_fifo(folder / named_after(".*.tickstone-tmp-FIFO00", name)));
    EXPECT_EQ(fs::exists(others), others_kept);
  }
}

TEST_F(RegistryFileTest, ASaveKeepsTheFilesPermissionsAndGroup) {
  namespace fs = std::filesystem;
  // The set-user and set-group bits are the only ones a save drops.
  const std::vector<std::pair<mode_t, mode_t>> modes = {
      {0644, 0644}, {0640, 0640}, {0604, 0604}, {0444, 0444}, {0600, 0600}, {04755, 0755}, {02660, 0660}};
  for (const auto& [before, after] : modes) {
    SCOPED_TRACE(before);
    write_file(file(), kLinkedStore);
    // chmod() sets the bits exactly, whereas the mode of a newly made file is narrowed by the
    // umask.
    ASSERT_EQ(::chmod(file().c_str(), before), 0);
    ASSERT_TRUE(RegistryKey::create_and_apply("Software\\Tickstone\\Orl", size_sixty()).has_value());
    // 04755 becomes 0755 and 02660 becomes 0660. A 0444 file can still be saved, since a rename
    // needs write permission on the folder and not on the file it replaces.
    EXPECT_EQ(mode_of(file()), after);
  }

  // The group stays where the user may give it (any group for root).
  const gid_t other_group = ::getegid() + 1;
  if (::chown(file().c_str(), static_cast<uid_t>(-1), other_group) != 0) {
    GTEST_SKIP() << "Giving the file another group needs root: " << std::strerror(errno);
  }
  // Set after chown(), which may clear mode bits. With 0640 the group decides who may read the
  // file, so losing it would change who has access.
  ASSERT_EQ(::chmod(file().c_str(), 0640), 0);
  ASSERT_TRUE(RegistryKey::create_and_apply("Software\\Tickstone\\Orl", size_sixty()).has_value());
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_gid, other_group);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

struct NoHardLinkCase {
  std::string_view what;
  // Takes the place of the hard-link call. The cases set errno and give -1, as link() does on
  // failure, and thereby act out other file systems on whichever one the test runs.
  HardLinkCall link;
};

TEST_F(RegistryFileTest, WithoutHardLinksACorruptFileIsKeptAsACopy) {
  // The refusals of file systems without hard links: FAT gives EPERM, others
  // EXDEV, EMLINK or EOPNOTSUPP.
  const std::vector<NoHardLinkCase> cases = {
      {"EPERM", [](const char*, const char*) { return errno = EPERM, -1; }},
      {"EXDEV", [](const char*, const char*) { return errno = EXDEV, -1; }},
      {"EMLINK", [](const char*, const char*) { return errno = EMLINK, -1; }},
      {"EOPNOTSUPP", [](const char*, const char*) { return errno = EOPNOTSUPP, -1; }},
  };
  const std::string corrupt = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=?\n";
  for (const NoHardLinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(registry_.folder());
    write_file(file(), corrupt);
    // An earlier copy is never written over.
    write_file(file().string() + ".corrupt", "an earlier copy");
    const auto lock = RegistryFileLock::acquire(file(), kRegistryLockWait);
    ASSERT_TRUE(lock.has_value());
    // KeepAsCorrupt makes the replacement keep the old content first. The last argument makes
    // linking fail, so the copy has to be made by other means.
    ASSERT_TRUE(replace_registry_file(*lock, file(), kLinkedStore, OldFile::KeepAsCorrupt, c.link).has_value());
    EXPECT_EQ(read_file(file()), kLinkedStore);
    EXPECT_EQ(read_file(file().string() + ".corrupt"), "an earlier copy");
    // The name ".corrupt" is taken, so the copy gets the next one and holds the whole corrupt
    // text.
    EXPECT_EQ(read_file(file().string() + ".corrupt.2"), corrupt);
    EXPECT_EQ(mode_of(file().string() + ".corrupt.2"), 0600u);
    EXPECT_EQ(dot_files(registry_.folder()), std::vector<std::string>{});
  }
}

TEST_F(RegistryFileTest, ACorruptFileBehindALinkIsKeptBesideIt) {
  namespace fs = std::filesystem;
  fs::create_directories(file().parent_path());
  const fs::path target = registry_.folder() / "elsewhere" / "settings.reg";
  // A valid store with one more line, whose string is cut off before its closing quote.
  const std::string corrupt = std::string(kLinkedStore) + "\"color\"=\"#cc99";
  write_file(target, corrupt);
  fs::create_symlink(target, file());
  ASSERT_TRUE(RegistryKey::create_and_apply("Software\\Tickstone\\Orl", size_sixty()).has_value());
  EXPECT_TRUE(fs::is_symlink(file()));
  // The copy goes beside the file that was corrupt, not beside the link, so whoever looks after
  // that folder finds it there.
  EXPECT_EQ(read_file(target.string() + ".corrupt"), corrupt);
  EXPECT_FALSE(fs::exists(file().string() + ".corrupt"));
  EXPECT_NE(read_file(target).find("\"size\"=dword:0000003c"), std::string::npos);
}

// ---- Stores that lead to one file, and links changed during a save.

// One save through `store` of a value named `name`, a read-modify-write under
// the lock as the registry makes it.
std::expected<void, SystemError> add_value(const std::filesystem::path& store, const std::string& name) {
  // Held until the function returns, and taken before the read. If the text were read first,
  // another save could come between, and its value would be lost when this one writes.
  TS_TRY(const RegistryFileLock lock, RegistryFileLock::acquire(store, kRegistryLockWait));
  TS_TRY(const std::optional<std::string> text, read_registry_file(store));
  reg_file::Document document;
  if (text) {
    auto parsed = reg_file::parse(*text);
    if (!parsed) {
      // Saves arrive by rename, so a reader should meet whole files. If a text does not parse, it
      // is reported with this message and the caller records it.
      return std::unexpected(SystemError{kErrorRegistryCorrupt, "half a file: " + std::string(parsed.error().reason)});
    }
    document = std::move(*parsed);
  }
  // Adds the value without looking for one of that name, so callers must give a new name for each
  // save.
  document.ensure_key("HKEY_CURRENT_USER\\Software\\Tickstone\\Orl")
      .values.push_back({name, {RegistryType::Dword, bytes({1, 0, 0, 0})}, {}});
  return replace_registry_file(lock, store, reg_file::format(document), OldFile::Replace);
}

TEST_F(RegistryFileTest, StoresThatLinkToOneFileTakeTurnsOnOneLockBesideIt) {
  namespace fs = std::filesystem;
  // Two configuration folders that share one dotfile, one by an absolute
  // link and one by a relative link; each writer saves through its own.
  const fs::path kept = registry_.folder() / "dotfiles" / "tickstone.reg";
  const std::array<fs::path, 2> stores = {registry_.folder() / "first" / "tickstone" / "registry.reg",
                                          registry_.folder() / "second" / "tickstone" / "registry.reg"};
  write_file(kept, kLinkedStore);
  fs::create_directories(stores[0].parent_path());
  fs::create_directories(stores[1].parent_path());
  fs::create_symlink(kept, stores[0]);
  // From second/tickstone, "../.." is the fixture's folder, so both links lead to the same file by
  // different texts.
  fs::create_symlink("../../dotfiles/tickstone.reg", stores[1]);

  // With a lock beside each link, 2 x 300 saves saw 207 to 258 fail, each
  // save's sweep removing the other's temporary file, and values lost.
  constexpr int kSaves = 150;
  // One list for each writer: a thread adds to its own alone, and the test reads them after both
  // have been joined, so they need no lock.
  std::array<std::vector<std::string>, 2> failures;
  auto save = [&](int writer) {
    for (int i = 0; i < kSaves; ++i) {
      // Writer 0 saves a0 to a149 and writer 1 saves b0 to b149, so no two saves use the same
      // name.
      auto saved = add_value(stores[writer], std::string(1, static_cast<char>('a' + writer)) + std::to_string(i));
      if (!saved) failures[writer].push_back(saved.error().message);
    }
  };
  std::thread first(save, 0);
  std::thread second(save, 1);
  first.join();
  second.join();
  for (const std::vector<std::string>& failed : failures) {
    // The message after << is evaluated only when the check fails, and then the list has a first
    // element.
    EXPECT_EQ(failed.size(), 0u) << failed.front();
  }

  // The file is whole and holds the value of every save: no save wrote over
  // another's.
  const auto document = reg_file::parse(read_file(kept));
  ASSERT_TRUE(document.has_value());
  const reg_file::Key* key = document->find_key("HKEY_CURRENT_USER\\Software\\Tickstone\\Orl");
  ASSERT_NE(key, nullptr);
  // The "size" that was there and two times 150 saved values: 301. A value saved twice or lost
  // would change the count.
  EXPECT_EQ(key->values.size(), 1u + 2u * kSaves);
  for (int i = 0; i < kSaves; ++i) {
    EXPECT_NE(reg_file::find_value(*key, "a" + std::to_string(i)), nullptr) << i;
    EXPECT_NE(reg_file::find_value(*key, "b" + std::to_string(i)), nullptr) << i;
  }
  // The one lock lives beside the file; the links stay as they were.
  EXPECT_EQ(names_below(registry_.folder()),
            (std::vector<std::string>{"dotfiles", "dotfiles/tickstone.reg", "dotfiles/tickstone.reg.lock", "first",
                                      "first/tickstone", "first/tickstone/registry.reg", "second",
                                      "second/tickstone", "second/tickstone/registry.reg"}));
  EXPECT_EQ(fs::read_symlink(stores[1]), "../../dotfiles/tickstone.reg");
}

// Whether another open file description could take the lock on `path` now.
bool lock_is_free(const std::filesystem::path& path) {
  // Opened without O_CREAT, so a lock file that does not exist counts as not free and the probe
  // makes none.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // LOCK_NB makes flock() fail at once instead of waiting for the holder. If it succeeds, closing
  // the descriptor gives the lock up again.
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return taken;
}

// Two stores in a dotfiles folder, "before.reg" and "after.reg", and `store`
// a link to the first; gives their paths, in that order.
std::pair<std::filesystem::path, std::filesystem::path> link_to_the_first_of_two(
    const std::filesystem::path& folder, const std::filesystem::path& store) {
  const std::filesystem::path before = folder / "dotfiles" / "before.reg";
  const std::filesystem::path after = folder / "dotfiles" / "after.reg";
  write_file(before, kLinkedStore);
  // Both files hold the same text, so a write to either one shows as a difference from
  // kLinkedStore.
  write_file(after, kLinkedStore);
  std::filesystem::create_directories(store.parent_path());
  std::filesystem::create_symlink(before, store);
  return {before, after};
}

TEST_F(RegistryFileTest, ASaveWaitingForTheLockFollowsALinkChangedMeanwhile) {
  namespace fs = std::filesystem;
  const auto [before, after] = link_to_the_first_of_two(registry_.folder(), file());
  const fs::path before_lock = before.string() + ".lock";
  const int holder = ::open(before_lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  // The test holds the first file's lock, so the saver stops there and the link can be changed
  // while it waits.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // The waiting save is known to have found the file the link led to when
  // it opens that file's lock.
  const int opens = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(opens, 0);
  // Watched before the thread starts, or its open could be missed. The test's own open came
  // earlier and is not reported.
  ASSERT_GE(::inotify_add_watch(opens, before_lock.c_str(), IN_OPEN), 0);

  std::optional<std::expected<RegistryFileLock, SystemError>> waited;
  // The result goes into an optional because it exists only once the thread has it. The test reads
  // it after the join.
  std::thread saver([&] { waited.emplace(RegistryFileLock::acquire(file(), kRegistryLockWait)); });
  pollfd opened{opens, POLLIN, 0};
  // Only to catch a hang: the open comes at once.
  EXPECT_EQ(::poll(&opened, 1, 10000), 1);
  ::close(opens);
  // The link is changed while the lock is still held, and the lock is let go afterwards. When the
  // saver gets it, the store already leads to the other file, so it has to look again and lock
  // that one.
  fs::remove(file());
  fs::create_symlink(after, file());
  ::close(holder);
  saver.join();

  ASSERT_TRUE(waited.has_value());
  ASSERT_TRUE(waited->has_value()) << describe(waited->error());
  EXPECT_TRUE((*waited)->guards(after));
  EXPECT_FALSE((*waited)->guards(before));
  // The lock that came too late must be given up as well as the right one taken, or writers of the
  // first file would wait for a save that is not theirs.
  EXPECT_FALSE(lock_is_free(after.string() + ".lock"));
  EXPECT_TRUE(lock_is_free(before_lock));
}

struct ChangeUnderLockCase {
  std::string_view what;
  // Changes the store, which links to `before`, once its lock is held.
  std::function<void(const std::filesystem::path& store, const std::filesystem::path& before,
                     const std::filesystem::path& after)>
      change;
  bool to_after;  // Whether the store leads to `after` then.
};

TEST_F(RegistryFileTest, ASaveWritesNothingWhenItsLockNoLongerGuardsTheFile) {
  namespace fs = std::filesystem;
  const std::vector<ChangeUnderLockCase> cases = {
      {"the link leads elsewhere",
       [](const fs::path& store, const fs::path&, const fs::path& after) {
         fs::remove(store);
         fs::create_symlink(after, store);
       },
       true},
      // A writer that comes now opens the new lock file, so ours keeps nobody away.
      {"the lock file was replaced",
       [](const fs::path&, const fs::path& before, const fs::path&) {
         // A lock by flock() belongs to the opened file and not to its name. After the name is
         // removed and made again, the lock is still held on the old file, while the new one is
         // free.
         fs::remove(before.string() + ".lock");
         write_file(before.string() + ".lock", "");
       },
       false},
  };
  for (const ChangeUnderLockCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(registry_.folder());
    const auto [before, after] = link_to_the_first_of_two(registry_.folder(), file());
    // Taken while the store still leads to `before`, and kept across the change, as a save does
    // when something changes between its locking and its writing.
    const auto lock = RegistryFileLock::acquire(file(), kRegistryLockWait);
    ASSERT_TRUE(lock.has_value());
    c.change(file(), before, after);
    const fs::path now = c.to_after ? after : before;

    // The text is a valid store but differs from kLinkedStore, so writing it to either file would
    // be noticed below.
    const auto saved = replace_registry_file(*lock, file(), "Windows Registry Editor Version 5.00\n", OldFile::Replace);
    ASSERT_FALSE(saved.has_value());
    // Both changes give the same error, since either way the lock held is not the one that guards
    // the file now. The path in it is the one the store leads to after the change.
    EXPECT_EQ(saved.error(),
              (SystemError{kErrorLockViolation, "Cannot write " + file().string() + ": it leads to " + now.string() +
                                                    " now, whose lock this save does not hold (a symbolic link or "
                                                    "the lock file was changed during the save)"}));
    EXPECT_EQ(read_file(before), kLinkedStore);
    EXPECT_EQ(read_file(after), kLinkedStore);
    EXPECT_EQ(dot_files(registry_.folder()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tickstone::platform

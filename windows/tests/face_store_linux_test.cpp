// The option store over the Linux registry file: what a broken, odd, busy or
// hand-edited file does.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "builtin_face.h"
#include "face_store.h"
#include "linux/rename_watch.h"
#include "linux/special_files.h"
#include "test_registry.h"
#include "tickstone/log/log.h"

namespace tickstone::windows {
namespace {

// Checks saving and loading of face settings against a real file, by looking at what the calls
// leave on disk. Tests put a file, folder, link or lock below the folder of their own
// TestRegistry, call load_face_settings or save_face_settings, then compare the returned options,
// the bytes of the file or the captured warnings. Warnings are compared as a whole list with their
// full text, so a loop that checks them has to clear the capture before each case.
class FaceStoreFileTest : public ::testing::Test {
protected:
  std::filesystem::path file() const { return registry_.folder() / "tickstone" / "registry.reg"; }
  void write_file(std::string_view text) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  // A file that is missing or cannot be opened reads as an empty string, so a comparison with
  // known text fails instead of throwing.
  std::string read_file(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> warnings() const { return capture_.messages("tickstone_windows", log::Level::Warn); }
  // The warning of a load that finds the store unreadable.
  std::string unreadable(std::string_view error) const {
    // The face name is fixed, so this fits only loads that ask for "Orl" with that spelling.
    return "The stored settings of Orl cannot be read, so its defaults apply: " + std::string(error);
  }

  platform::testing::TestRegistry registry_;
  log::Capture capture_;
};

TEST_F(FaceStoreFileTest, AHandEditedFileLoads) {
  write_file(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\r\n"
      "\"Color\"=\" #FFCC00 \"\r\n"
      "\"size\"=dword:00000078\r\n"
      "\"seconds\"=dword:00000000\r\n");
  // The face is asked for as "orl" but stored under "Orl", and "Color" comes back as "color":
  // neither lookup depends on case. Blanks around the colour are dropped. The size 0x78 is 120,
  // which is left out of the result without a warning, while the other two values still load.
  EXPECT_EQ(load_face_settings("orl", BUILTIN_FACE_OPTIONS),
            (settings::OptionMap{{"color", settings::Rgb{0xFF, 0xCC, 0x00}}, {"seconds", false}}));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(FaceStoreFileTest, ACorruptFileLoadsNothingWithAWarningAndASaveKeepsIt) {
  const std::string_view head =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n";
  const std::vector<std::pair<std::string, int>> cases = {
      {"\"color\"=\"#cc99", 4},  // Cut off in a string.
      // Cut off in a hex byte: not a shorter value.
      {"\"size\"=dword:00000050\n\"color\"=hex(1):23,00,31,00,0", 5},
  };
  for (const auto& [tail, line] : cases) {
    SCOPED_TRACE(tail);
    capture_.clear();
    const std::string corrupt = std::string(head) + tail;
    write_file(corrupt);
    EXPECT_TRUE(load_face_settings("Orl", BUILTIN_FACE_OPTIONS).empty());
    EXPECT_EQ(warnings(), std::vector{unreadable("Cannot read " + file().string() + ": line " + std::to_string(line) +
                                                 ": malformed value (os error 1015)")});
    // A save does not fail on a corrupt store. It starts a new one that holds just the given
    // options, and the old bytes move to a copy with ".corrupt" added to the name.
    ASSERT_TRUE(save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {{"size", 80}}).has_value());
    EXPECT_EQ(load_face_settings("Orl", BUILTIN_FACE_OPTIONS), (settings::OptionMap{{"size", 80}}));
    EXPECT_EQ(read_file(file().string() + ".corrupt"), corrupt);
    // The next case expects its copy under the same name, so this one has to go first.
    std::filesystem::remove(file().string() + ".corrupt");
  }
}

TEST_F(FaceStoreFileTest, ASaveThatCannotWriteGivesTheSystemError) {
  // A directory at the path of the store makes reading fail for a reason other than a missing
  // file, which would count as an empty store.
  std::filesystem::create_directories(file());
  const auto saved = save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {{"size", 80}});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, platform::kErrorAccessDenied);
  // The save reports a failed read, not a failed write: it has to read the present store before it
  // can change it. The load below meets the same error and adds the code to the text.
  EXPECT_EQ(saved.error().message, "Cannot read " + file().string() + ": Is a directory");
  EXPECT_TRUE(load_face_settings("Orl", BUILTIN_FACE_OPTIONS).empty());
  EXPECT_EQ(warnings(), std::vector{unreadable("Cannot read " + file().string() + ": Is a directory (os error 5)")});
}

TEST_F(FaceStoreFileTest, AStoreThatIsNotAFileIsReportedAtOnceWithItsKind) {
  for (const platform::testing::SpecialFile& c : platform::testing::special_files()) {
    SCOPED_TRACE(c.what);
    capture_.clear();
    std::filesystem::create_directories(file().parent_path());
    c.make(file());
    const std::string error = "Cannot read " + file().string() + ": " + std::string(c.reason);
    EXPECT_TRUE(load_face_settings("Orl", BUILTIN_FACE_OPTIONS).empty());
    EXPECT_EQ(warnings(), std::vector{unreadable(error + " (os error 5)")});
    // A save refuses such a store with the same reason as the load, instead of replacing it as it
    // does a corrupt file.
    const auto saved = save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {{"size", 80}});
    EXPECT_EQ(saved.error(), (platform::SystemError{platform::kErrorAccessDenied, error}));
    // Clears the path so that the next kind can be made there.
    std::filesystem::remove(file());
  }
}

TEST_F(FaceStoreFileTest, ASaveRewritesTheFileOnce) {
  const settings::OptionMap all = {{"backgroundcolor", settings::Rgb{1, 2, 3}}, {"seconds", false},
                                   {"color", settings::Rgb{4, 5, 6}}, {"size", 70}};
  // Saving an empty map creates the store and its folder, so that there is a folder to watch and
  // the first rewrite is not counted.
  ASSERT_TRUE(save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {}).has_value());
  platform::testing::RenameWatch renames(file().parent_path());
  ASSERT_TRUE(renames.watching());
  ASSERT_TRUE(save_face_settings("Orl", BUILTIN_FACE_OPTIONS, all).has_value());
  // Each rewrite of the file shows as one rename in its folder. Four values written one by one
  // would count 4.
  EXPECT_EQ(renames.count(), 1);
  ASSERT_TRUE(save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {{"size", 80}}).has_value());
  // This save writes one value and deletes three, still in one rewrite, so the total goes from 1
  // to 2.
  EXPECT_EQ(renames.count(), 2);
  EXPECT_EQ(load_face_settings("Orl", BUILTIN_FACE_OPTIONS), (settings::OptionMap{{"size", 80}}));
}

TEST_F(FaceStoreFileTest, TheFirstSaveOfAFaceRewritesTheFileOnce) {
  // No store at all, then a store of another face only: the face's key is
  // made in the same rewrite as its values.
  for (const bool other_face : {false, true}) {
    SCOPED_TRACE(other_face ? "a store of another face" : "no store");
    // Without this the second pass would find the key of Orl made by the first. The folder is made
    // again at once because the watch is set on it before any store exists.
    std::filesystem::remove_all(file().parent_path());
    std::filesystem::create_directories(file().parent_path());
    if (other_face) {
      ASSERT_TRUE(save_face_settings("Other", BUILTIN_FACE_OPTIONS, {{"size", 60}}).has_value());
    }
    // Set after the other face is saved, so that only the save of Orl is counted.
    platform::testing::RenameWatch renames(file().parent_path());
    ASSERT_TRUE(renames.watching());
    ASSERT_TRUE(save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {{"size", 80}}).has_value());
    EXPECT_EQ(renames.count(), 1);
    EXPECT_EQ(load_face_settings("Orl", BUILTIN_FACE_OPTIONS), (settings::OptionMap{{"size", 80}}));
  }
}

TEST_F(FaceStoreFileTest, ALinkedStoreIsSavedThroughItsLinkWithItsMode) {
  const std::filesystem::path kept = registry_.folder() / "dotfiles" / "tickstone.reg";
  std::filesystem::create_directories(kept.parent_path());
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(kept) << "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n\"size\"=dword:00000050\n";
  // Sets the mode outright, since the one a new file gets depends on the umask.
  std::filesystem::permissions(kept, std::filesystem::perms(0644));
  // A relative target is resolved from the folder of the link: "tickstone/../dotfiles" leads to
  // the file in "dotfiles".
  std::filesystem::create_symlink("../dotfiles/tickstone.reg", file());
  EXPECT_EQ(load_face_settings("Orl", BUILTIN_FACE_OPTIONS), (settings::OptionMap{{"size", 80}}));

  ASSERT_TRUE(save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {{"size", 70}, {"seconds", false}}).has_value());
  // A rename onto the path of the link would have put a plain file in its place, and the linked
  // file would have kept its old settings.
  EXPECT_EQ(std::filesystem::read_symlink(file()), "../dotfiles/tickstone.reg");
  // The size changes in its own line, from 0x50 (80) to 0x46 (70), and the new value follows it
  // under the same key.
  EXPECT_EQ(read_file(kept),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n\"size\"=dword:00000046\n\"seconds\"=dword:00000000\n");
  EXPECT_EQ(std::filesystem::status(kept).permissions(), std::filesystem::perms(0644));
  EXPECT_EQ(load_face_settings("Orl", BUILTIN_FACE_OPTIONS), (settings::OptionMap{{"size", 70}, {"seconds", false}}));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(FaceStoreFileTest, ASaveGivesUpOnALockHeldTooLongAndLoadsStillWork) {
  // This save also leaves the lock file behind, which the open below relies on: it does not pass
  // O_CREAT.
  ASSERT_TRUE(save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {{"size", 60}}).has_value());
  const std::string before = read_file(file());
  const std::filesystem::path lock = file().string() + ".lock";
  const int holder = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the open file description, so this one blocks the save even though
  // both are in the same process.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // What looks like the leftover of a save ended half-way may be the file of
  // the save that holds the lock: it is removed only under the lock.
  const std::filesystem::path in_use = file().parent_path() / ".registry.reg.tickstone-tmp-Ab12Cd";
  std::ofstream(in_use) << "being written";

  // This call takes about 5 s, the time a save waits for the lock before it gives up.
  const auto saved = save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {{"size", 80}});
  EXPECT_EQ(saved.error(), (platform::SystemError{platform::kErrorLockViolation,
                                                  "Cannot lock " + lock.string() +
                                                      ": another process still holds it after 5 s"}));
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(read_file(in_use), "being written");
  // Readers take no lock: the screen saver starts while a save hangs.
  EXPECT_EQ(load_face_settings("Orl", BUILTIN_FACE_OPTIONS), (settings::OptionMap{{"size", 60}}));

  // A holder that lets go in time only delays the save.
  std::thread release([holder] {
    // Far below the 5 s limit. Closing the only descriptor of the lock file then releases the
    // lock.
    std::this_thread::sleep_for(std::chrono::milliseconds{200});
    ::close(holder);
  });
  const auto later = save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {{"size", 80}});
  // The thread must be joined before the test returns: destroying a joinable std::thread ends the
  // whole program.
  release.join();
  EXPECT_TRUE(later.has_value());
  // This save got the lock, so it could remove the leftover that the one before had to leave
  // alone.
  EXPECT_FALSE(std::filesystem::exists(in_use));
  EXPECT_EQ(load_face_settings("Orl", BUILTIN_FACE_OPTIONS), (settings::OptionMap{{"size", 80}}));
}

TEST_F(FaceStoreFileTest, ASaveKeepsHandWrittenCommentsAndLineEnds) {
  write_file(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "; The clock in the hall.\r\n"
      "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\r\n"
      "; Dark, for the night.\r\n"
      "\"backgroundcolor\"=\"#101010\"\r\n"
      "\"size\"=dword:00000050\r\n"
      "\r\n"
      "; Written by hand.\r\n");
  ASSERT_TRUE(save_face_settings("Orl", BUILTIN_FACE_OPTIONS,
                                 {{"backgroundcolor", settings::Rgb{0x20, 0x20, 0x20}}, {"seconds", false}})
                  .has_value());
  // The map has no size, so that line goes, and the new value takes its place above the blank
  // line, not at the end of the file after the last comment. Its line ends in CRLF like the
  // others.
  EXPECT_EQ(read_file(file()),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "; The clock in the hall.\r\n"
            "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\r\n"
            "; Dark, for the night.\r\n"
            "\"backgroundcolor\"=\"#202020\"\r\n"
            "\"seconds\"=dword:00000000\r\n"
            "\r\n"
            "; Written by hand.\r\n");
}

}  // namespace
}  // namespace tickstone::windows

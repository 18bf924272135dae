// A log file that stops taking records (a full disk) never ends the run: the
// records go to standard error, with the reason once.

#include <gtest/gtest.h>

#include "tickstone/log/log.h"

namespace tickstone::log {
namespace {

TEST(LogFileFailure, AFullDiskSendsRecordsToStandardError) {
  ASSERT_TRUE(write_to_file("/dev/full").has_value());
  const Target windows("tickstone_windows");
  ::testing::internal::CaptureStderr();
  windows.error("first");
  windows.error("second");
  flush();
  const std::string err = ::testing::internal::GetCapturedStderr();
  write_to_stderr();
  EXPECT_TRUE(err.starts_with("Cannot write log file /dev/full: No space left on device; records go to standard error\n"))
      << err;
  EXPECT_NE(err.find("ERROR tickstone_windows: first\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ERROR tickstone_windows: second\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("Cannot write log file", 1), std::string::npos) << err;
}

}  // namespace
}  // namespace tickstone::log

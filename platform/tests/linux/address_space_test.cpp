// The address-space limit as `ulimit -v` sets it: the soft limit, which is
// the one the kernel holds mappings to.

#include <sys/resource.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "tickstone/platform/address_space.h"

namespace tickstone::platform {
namespace {

TEST(AddressSpace, TheSoftLimitIsReportedAndNoLimitIsNone) {
#if defined(__SANITIZE_ADDRESS__)
  // Its shadow memory is reserved already: any limit would fail the test's
  // own mappings, and the sanitizer does not start under one.
  EXPECT_EQ(address_space_limit(), std::nullopt);
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#endif
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
  // Far above what the test maps, and within any hard limit it may run under.
  const rlim_t soft = saved.rlim_max == RLIM_INFINITY ? rlim_t{1} << 40 : saved.rlim_max - 4096;
  rlimit lowered = saved;
  lowered.rlim_cur = soft;
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
  const std::optional<std::uint64_t> reported = address_space_limit();
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_EQ(reported, std::optional<std::uint64_t>(soft));

  if (saved.rlim_max == RLIM_INFINITY) {
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &unlimited), 0);
    EXPECT_EQ(address_space_limit(), std::nullopt);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
  }
}

}  // namespace
}  // namespace tickstone::platform

#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "formulet/builtin.h"

// Counts the heap allocations of this test program, so that a test can show
// that a piece of code makes none.
namespace {
thread_local std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace formulet {
namespace {

// Every function call looks its name up again, on every frame.
TEST(BuiltinLookup, AllocatesNothing) {
  const std::size_t start = allocations;
  const std::string probe(200, 'x');
  ASSERT_GT(allocations, start) << "the counter must see allocations for the test to mean anything";
  EXPECT_EQ(probe.size(), 200u);

  for (const char* name : {"if", "math::is_infinite", "str::to_uppercase", "math::nothing", "Min", ""}) {
    const std::size_t before = allocations;
    const auto function = builtin_function(name);
    EXPECT_EQ(allocations, before) << name;
    (void)function;
  }
}

}  // namespace
}  // namespace formulet

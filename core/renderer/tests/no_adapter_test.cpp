// Runs with no Vulkan or EGL driver to be found (see CMakeLists.txt), as on a
// machine without any GPU driver: Dawn then offers only its Null back end.

#include <gtest/gtest.h>

#include "tickstone/renderer/gpu_context.h"

namespace tickstone::renderer {
namespace {

TEST(GpuSetUp, WithoutAUsableAdapterTheProbeFailsAsNoGpu) {
  // The probe runs before the window is looked at, so no window is needed
  // to learn that there is no GPU.
  auto setup = create_gpu_context(nullptr);
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error().kind, view::ViewErrorKind::NoGpu);
  EXPECT_EQ(setup.error().message, "Failed to find adapter: No supported adapters");
}

TEST(GpuSetUp, TheNullBackEndIsNeverAccepted) {
  auto instance = gpu::create_instance();
  ASSERT_TRUE(instance);
  auto adapter = gpu::request_gpu_adapter(*instance, nullptr);
  ASSERT_FALSE(adapter) << gpu::adapter_info(*adapter).backend << " " << gpu::adapter_info(*adapter).name;
  EXPECT_TRUE(adapter.error().starts_with("Failed to find adapter: ")) << adapter.error();
}

}  // namespace
}  // namespace tickstone::renderer

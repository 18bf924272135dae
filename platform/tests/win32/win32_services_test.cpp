// The Win32 services against the real window manager and console (Wine in CI).

#include <windows.h>

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tickstone/platform/address_space.h"
#include "tickstone/platform/arguments.h"
#include "tickstone/platform/client_rect.h"
#include "tickstone/platform/console.h"
#include "tickstone/platform/cursor.h"
#include "win32/child_window.h"

namespace tickstone::platform {

// GoogleTest finds this overload through the argument's namespace, so it must stay outside the
// unnamed namespace below. A failed comparison then prints a size as 500x400.
void PrintTo(const ClientSize& size, std::ostream* out) { *out << size.width << "x" << size.height; }

namespace {

// A plain window class of the test's own, registered once.
const wchar_t* window_class() {
  // The static's initializer runs on the first call only, so the class is registered once however
  // many windows the tests create. The returned pointer is to a string literal and outlives the
  // lambda.
  static const wchar_t* name = [] {
    WNDCLASSW klass{};
    klass.lpfnWndProc = DefWindowProcW;
    klass.hInstance = GetModuleHandleW(nullptr);
    klass.lpszClassName = L"TickstoneTestWindow";
    RegisterClassW(&klass);
    return klass.lpszClassName;
  }();
  return name;
}

// A window destroyed with the test (a no-op when it is gone already).
struct Window {
  HWND handle = nullptr;
  // Width and height are those of the whole window, so a framed style leaves a smaller client
  // area. A failed creation leaves a null handle, which the tests assert against where it matters.
  Window(DWORD style, int width, int height, HWND parent = nullptr)
      : handle(CreateWindowExW(0, window_class(), L"Tickstone test", style, 10, 10, width, height, parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr)) {}
  // A copy would destroy the same window a second time.
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() {
    // A parent destroys its children with it, so a child's handle can be dead before its own
    // Window object ends.
    if (IsWindow(handle)) DestroyWindow(handle);
  }
  [[nodiscard]] WindowHandle number() const { return reinterpret_cast<WindowHandle>(handle); }
};

// A client rectangle starts at 0, 0, so right and bottom are the width and height. If the call
// fails, the zeroed rectangle reads as an empty one.
RECT client_rect_of(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

TEST(CommandLineArguments, AreTheWideCommandLineInUtf8) {
  int count = 0;
  // Only the count is needed from this second parse. The array and its strings are one block, so
  // one LocalFree releases them.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  ASSERT_NE(wide, nullptr);
  LocalFree(wide);
  // With no argc and argv to draw on, the result has to come from the process's own command line.
  const std::vector<std::string> arguments = command_line_arguments(0, nullptr);
  ASSERT_EQ(arguments.size(), static_cast<size_t>(count));
  EXPECT_TRUE(arguments.front().ends_with("platform_win32_test.exe")) << arguments.front();
}

TEST(Cursor, HideLowersTheDisplayCountByOne) {
  // ShowCursor returns the count after its change, so the count before is one less. Starting from
  // 0: this call gives 1 and before is 0, the next restores 0, hide_cursor makes it -1, and the
  // last ShowCursor returns 0 again. The test thus leaves the count as it found it.
  const int before = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  hide_cursor();
  EXPECT_EQ(ShowCursor(TRUE), before);
}

TEST(AddressSpace, NoProcessHasALimitToReport) {
  // A job object's memory limit counts committed memory, not address space.
  EXPECT_EQ(address_space_limit(), std::nullopt);
}

TEST(Console, WithoutAParentConsoleStandardErrorStillWorks) {
  // Wine runs the tests without a console to attach to; the call must be harmless.
  attach_parent_console();
  EXPECT_GE(std::fprintf(stderr, "standard error after attach_parent_console\n"), 0);
  // The text may still be buffered after fprintf, so the flush is what shows that the stream can
  // be written.
  EXPECT_EQ(std::fflush(stderr), 0);
}

TEST(ClientRect, IsTheHostsClientArea) {
  const Window host(WS_OVERLAPPEDWINDOW, 400, 300);
  ASSERT_NE(host.handle, nullptr);
  const RECT expected = client_rect_of(host.handle);
  // Rules out an empty rectangle, which a failed GetClientRect would also give.
  ASSERT_GT(expected.right, 0);
  const auto rect = get_client_rect(host.number());
  ASSERT_TRUE(rect.has_value()) << describe(rect.error());
  EXPECT_EQ(*rect, (ClientRect{0, 0, expected.right, expected.bottom}));
}

TEST(ClientRect, FailsForHandlesThatNameNoWindow) {
  HWND gone = nullptr;
  {
    const Window window(WS_OVERLAPPEDWINDOW, 100, 100);
    // Keeps the number of a window that the end of this block destroys.
    gone = window.handle;
  }
  // Three cases: null, a handle that was valid a moment ago, and a number that never came from a
  // window here.
  for (const WindowHandle handle : {WindowHandle{0}, reinterpret_cast<WindowHandle>(gone), WindowHandle{123}}) {
    const auto rect = get_client_rect(handle);
    ASSERT_FALSE(rect.has_value()) << handle;
    EXPECT_EQ(rect.error().code, kErrorInvalidWindowHandle) << handle;
    EXPECT_FALSE(rect.error().message.empty());
  }
}

TEST(PreviewChild, SitsInsideTheHostAtItsClientSize) {
  const Window host(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 320, 240);
  // Stands in for the window layer's window: a visible top-level window with a frame.
  const Window own(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 800, 600);
  ASSERT_NE(host.handle, nullptr);
  ASSERT_NE(own.handle, nullptr);
  // The host's frame takes part of its 320x240, so the size to adopt at is measured, not assumed.
  const auto rect = get_client_rect(host.number());
  ASSERT_TRUE(rect.has_value());
  const auto width = static_cast<std::uint32_t>(rect->right);
  const auto height = static_cast<std::uint32_t>(rect->bottom);

  const auto adopted = adopt_into_host(own.handle, host.handle, width, height);
  ASSERT_TRUE(adopted.has_value()) << describe(adopted.error());

  EXPECT_EQ(GetParent(own.handle), host.handle);
  EXPECT_TRUE(IsChild(host.handle, own.handle));
  const LONG_PTR style = GetWindowLongPtrW(own.handle, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_TRUE(style & WS_VISIBLE);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; the test demands that both are gone.
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_FALSE(style & WS_THICKFRAME);
  // Without a frame the client area fills the window, so it must match the host's size and no
  // longer derive from 800x600.
  const RECT own_client = client_rect_of(own.handle);
  EXPECT_EQ(own_client.right, rect->right);
  EXPECT_EQ(own_client.bottom, rect->bottom);
  // At the host's top left corner, in the host's client coordinates.
  POINT corner{0, 0};
  // Converts the child's own origin to the host's client coordinates; 0, 0 means that the corners
  // coincide.
  MapWindowPoints(own.handle, host.handle, &corner, 1);
  EXPECT_EQ(corner.x, 0);
  EXPECT_EQ(corner.y, 0);

  // The host takes its child with it.
  DestroyWindow(host.handle);
  EXPECT_FALSE(IsWindow(own.handle));
}

TEST(PreviewChild, AHiddenWindowStaysHidden) {
  const Window host(WS_OVERLAPPEDWINDOW, 200, 100);
  const Window own(WS_OVERLAPPEDWINDOW, 800, 600);
  ASSERT_TRUE(adopt_into_host(own.handle, host.handle, 50, 40).has_value());
  // Reads the window's own style bit, because IsWindowVisible would also be false merely for the
  // hidden host.
  EXPECT_FALSE(GetWindowLongPtrW(own.handle, GWL_STYLE) & WS_VISIBLE);
  const RECT own_client = client_rect_of(own.handle);
  EXPECT_EQ(own_client.right, 50);
  EXPECT_EQ(own_client.bottom, 40);
}

ClientSize client_size_of(HWND window) {
  const RECT rect = client_rect_of(window);
  return {static_cast<std::uint32_t>(rect.right), static_cast<std::uint32_t>(rect.bottom)};
}

TEST(HostSize, ReportsEachChangeOfTheHostsClientSizeOnce) {
  // A frameless host: its window size is its client size, down to nothing.
  const Window host(WS_POPUP | WS_VISIBLE, 320, 240);
  const Window own(WS_OVERLAPPEDWINDOW, 800, 600);
  ASSERT_TRUE(adopt_into_host(own.handle, host.handle, 320, 240).has_value());
  // The watch starts from the current size, so the first question has nothing to report.
  HostSize watch(host.handle, client_size_of(host.handle));
  EXPECT_EQ(watch.changed(), std::nullopt);

  // The size given to the host and the size that changed() must then report.
  struct Row {
    int width;
    int height;
    ClientSize reported;
  };
  // A side of zero is reported as one, each side by itself: 0x7 becomes 1x7. The second row
  // changes the height alone.
  const Row rows[] = {
      {500, 400, {500, 400}},
      {500, 401, {500, 401}},
      {0, 0, {1, 1}},
      {0, 7, {1, 7}},
      {640, 480, {640, 480}},
  };
  for (const Row& row : rows) {
    ASSERT_NE(SetWindowPos(host.handle, nullptr, 0, 0, row.width, row.height, SWP_NOMOVE | SWP_NOZORDER), 0);
    EXPECT_EQ(watch.changed(), row.reported) << row.width << "x" << row.height;
    // Reporting a size also makes it the known one, so asking again gives nothing.
    EXPECT_EQ(watch.changed(), std::nullopt) << "asked again after " << row.width << "x" << row.height;
  }
  // A move alone is no change of size.
  ASSERT_NE(SetWindowPos(host.handle, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER), 0);
  EXPECT_EQ(watch.changed(), std::nullopt);

  DestroyWindow(host.handle);
  // A destroyed host counts as no change, not as a shrink to 1x1.
  EXPECT_EQ(watch.changed(), std::nullopt);
}

TEST(HostSize, AnEmptyHostIsOneByOneAsThePreviewStarts) {
  const Window host(WS_POPUP, 0, 0);
  ASSERT_NE(host.handle, nullptr);
  ASSERT_EQ(client_size_of(host.handle), (ClientSize{0, 0}));
  // The empty host counts as 1x1 in the comparison too, so a watch that starts at 1x1 sees no
  // change.
  HostSize same(host.handle, ClientSize{1, 1});
  EXPECT_EQ(same.changed(), std::nullopt);
  HostSize other(host.handle, ClientSize{300, 200});
  EXPECT_EQ(other.changed(), (ClientSize{1, 1}));
}

TEST(PreviewChild, AnInvalidHostIsAnError) {
  const Window own(WS_OVERLAPPEDWINDOW, 800, 600);
  const auto adopted = adopt_into_host(own.handle, reinterpret_cast<HWND>(WindowHandle{123}), 10, 10);
  ASSERT_FALSE(adopted.has_value());
  EXPECT_EQ(adopted.error().code, kErrorInvalidWindowHandle);
  // The failed call must leave the window top-level.
  EXPECT_EQ(GetParent(own.handle), nullptr);
}

}  // namespace
}  // namespace tickstone::platform

// The settings mode starts the toolkit for the dialog and stops it again;
// no toolkit runs before (unlike in config_dialog_test).

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include "builtin_face.h"
#include "config_dialog.h"
#include "private_display.h"
#include "tickstone/testing/scoped_environment.h"

namespace tickstone::windows {
namespace {

// Ends the settings dialog at once, as Cancel would, after noting its title.
class CancelEveryDialog : public wxModalDialogHook {
public:
  CancelEveryDialog() { Register(); }
  ~CancelEveryDialog() override { Unregister(); }
  std::vector<std::string> titles;

protected:
  int Enter(wxDialog* dialog) override {
    titles.push_back(std::string(dialog->GetTitle().utf8_str()));
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

// First, so that a run of the whole program in one process (where GTK,
// once started, stays started) still sees no display here.
TEST(ConfigDialogStart, WithoutADisplayGivesTheToolkitError) {
  const tickstone::testing::ScopedEnvironment no_x11("DISPLAY", nullptr);
  const tickstone::testing::ScopedEnvironment no_wayland("WAYLAND_DISPLAY", nullptr);
  const auto result = show_config_dialog(BUILTIN_FACE_NAME, VERSION_TEXT, NOTICE_TEXT, BUILTIN_FACE_OPTIONS, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Cannot initialize the window toolkit");
  EXPECT_EQ(wxTheApp, nullptr);
}

TEST(ConfigDialogStart, StartsAndStopsTheToolkitAroundTheDialog) {
  const auto display = testing::PrivateDisplay::start();
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display, and no virtual display server to start one";
  CancelEveryDialog hook;
  for (int run = 0; run < 2; ++run) {
    const auto result = show_config_dialog(BUILTIN_FACE_NAME, VERSION_TEXT, NOTICE_TEXT, BUILTIN_FACE_OPTIONS, {});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(wxTheApp, nullptr);
  }
  EXPECT_EQ(hook.titles, (std::vector<std::string>{"Orl Settings", "Orl Settings"}));
}

}  // namespace
}  // namespace tickstone::windows

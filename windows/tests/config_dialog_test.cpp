// The real settings dialog on a display (a virtual one in CI), driven with
// simulated input. Message boxes and the colour chooser are answered by a
// modal-dialog hook, which also records what they were opened with.

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/colordlg.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "builtin_face.h"
#include "chooser_answer.h"
#include "private_display.h"
#include "config_dialog.h"

namespace tickstone::windows {
namespace {

using settings::OptionMap;
using settings::Rgb;

// Drives the real dialog with simulated mouse and keyboard input and checks both what it shows and
// what it returns. One environment starts the display and the toolkit for the whole program;
// without DISPLAY it starts neither and the tests are skipped. A test hands a script to the
// fixture's run(), which queues it and then opens the dialog, so the script runs inside the modal
// loop. The script or a follow-up step has to end the dialog. Meanwhile the hook in answers_
// handles message boxes and colour choosers, and after_message holds the step that follows a
// refusal.
bool has_display() { return std::getenv("DISPLAY") != nullptr; }

// Installed as the toolkit's assertion handler, so a failed wxWidgets check becomes a non-fatal
// test failure and the run goes on.
void fail_on_assert(const wxString& file, int line, const wxString& function, const wxString& condition,
                    const wxString& message) {
  ADD_FAILURE() << "wxWidgets assertion in " << file << ":" << line << " " << function << ": " << condition << " "
                << message;
}

// One toolkit for the whole test program, as the settings mode has one for
// the process, on a display of the program's own.
class ToolkitEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (!has_display()) return;
    display_ = testing::PrivateDisplay::start();
    wxSetAssertHandler(fail_on_assert);
    static char name[] = "config_dialog_test";
    static char* arguments[] = {name, nullptr};
    int count = 1;
    // Set before wxEntryStart, which would otherwise find no application object and make a console
    // one. From then on the toolkit owns it, and wxEntryCleanup deletes it.
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(count, arguments));
    // Runs OnInit, as wxEntry would in a normal program. No main loop is started: the dialog's
    // modal loop handles the events.
    ASSERT_TRUE(wxTheApp->CallOnInit());
  }
  void TearDown() override {
    // wxTheApp is null when SetUp found no display. The toolkit is shut down before the display,
    // as it still holds a connection to it.
    if (wxTheApp != nullptr) wxEntryCleanup();
    display_.reset();
  }

private:
  std::unique_ptr<testing::PrivateDisplay> display_;
};

// Registered while globals are initialized, before the tests run; GoogleTest takes ownership and
// deletes the environment.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

struct MessageSeen {
  std::string message;
  std::string caption;
  long style = 0;
};

std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }

class DialogAnswers : public wxModalDialogHook {
public:
  DialogAnswers() { Register(); }
  ~DialogAnswers() override { Unregister(); }

  std::vector<MessageSeen> messages;
  // Runs once, after the next message box, and is cleared when queued, so a later message does not
  // repeat it.
  std::function<void()> after_message;
  // Let message boxes really open (the next step has to close them).
  bool show_messages = false;
  // What each opening of the colour chooser answers: a colour, or nothing to cancel.
  std::deque<std::optional<wxColour>> picks;
  std::vector<wxColourData> chooser_openings;

protected:
  // wxID_NONE lets a dialog open as usual, which is what the settings dialog itself gets at the
  // end. Another value is returned from ShowModal without showing anything.
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
      messages.push_back({utf8(box->GetMessage()), utf8(box->GetCaption()), box->GetMessageDialogStyle()});
      // Queued rather than called, since the dialog is still waiting for the answer to this box.
      // With show_messages set, the box's own loop runs the step while the box is open.
      if (after_message) wxTheApp->CallAfter(std::exchange(after_message, nullptr));
      return show_messages ? wxID_NONE : wxID_OK;
    }
    if (auto* chooser = dynamic_cast<wxColourDialog*>(dialog)) {
      chooser_openings.push_back(chooser->GetColourData());
      std::optional<wxColour> pick;
      if (!picks.empty()) {
        pick = picks.front();
        picks.pop_front();
      }
      if (!pick) return wxID_CANCEL;
      testing::pick_in_chooser(*chooser, *pick);
      return wxID_OK;
    }
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

wxDialog* open_dialog() {
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr && dialog->IsModal()) return dialog;
  }
  return nullptr;
}

// Looks at direct children only, in the order they were created. The tests rely on that order: in
// the built-in face's dialog, text boxes 0 and 1 are the colours and 2 is the size.
template <typename Control>
std::vector<Control*> controls(const wxWindow* parent) {
  std::vector<Control*> found;
  for (wxWindow* child : parent->GetChildren()) {
    if (auto* control = dynamic_cast<Control*>(child)) found.push_back(control);
  }
  return found;
}

wxButton* button(const wxWindow* parent, const wxString& label, std::size_t nth = 0) {
  for (wxButton* candidate : controls<wxButton>(parent)) {
    // nth drops only on a matching label, as && stops before it otherwise. With nth 1 the first
    // match leaves 0 and the second is returned.
    if (candidate->GetLabel() == label && nth-- == 0) return candidate;
  }
  return nullptr;
}

// Lets the toolkit handle what is queued, simulated input included.
void settle() {
  // Simulated input travels through the display server and comes back as events some time later,
  // so one yield could be too early; 20 rounds of 5 ms wait at least 100 ms.
  for (int i = 0; i < 20; ++i) {
    wxYield();
    wxMilliSleep(5);
  }
}

void click(wxWindow* control) {
  ASSERT_NE(control, nullptr);
  wxUIActionSimulator simulator;
  simulator.MouseMove(control->GetScreenRect().GetPosition() + control->GetSize() / 2);
  settle();
  simulator.MouseClick();
  settle();
}

void type_into(wxTextCtrl* box, const char* text) {
  click(box);
  box->SelectAll();
  wxUIActionSimulator simulator;
  simulator.Text(text);
  settle();
}

void press(int key) {
  wxUIActionSimulator simulator;
  simulator.Char(key);
  settle();
}

class ConfigDialogTest : public ::testing::Test {
protected:
  // Skipping here also keeps the test body from running, which would use a null wxTheApp.
  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "DISPLAY is not set";
  }

  // Shows the dialog and runs `script` once it is open. A dialog still open
  // after a minute is ended, so a lost key press fails the test instead of
  // hanging it.
  std::expected<std::optional<OptionMap>, std::string> run(std::span<const settings::OptionSpec> options,
                                                           const OptionMap& stored, std::function<void()> script) {
    // Has to be queued first, because show_config_dialog does not return until the dialog has
    // ended. The modal loop then picks it up, and settle() gives the dialog time to appear and
    // take the focus.
    wxTheApp->CallAfter([script = std::move(script)] {
      settle();
      script();
    });
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
      ADD_FAILURE() << "the dialog did not end";
      if (wxDialog* dialog = open_dialog()) dialog->EndModal(wxID_CANCEL);
    });
    watchdog.StartOnce(60000);
    // An error means that the dialog could not be shown; a value holding an empty optional means
    // that it was cancelled.
    return show_config_dialog(BUILTIN_FACE_NAME, VERSION_TEXT, NOTICE_TEXT, options, stored);
  }

  DialogAnswers answers_;
};

TEST_F(ConfigDialogTest, TheBuiltInFaceOpensAsLaidOutAndEscCancels) {
  const auto result = run(BUILTIN_FACE_OPTIONS, {{"size", 64}}, [] {
    wxDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetTitle(), "Orl Settings");
    EXPECT_EQ(dialog->GetClientSize(), dialog->FromDIP(wxSize(380, 273)));
    const auto boxes = controls<wxTextCtrl>(dialog);
    // A failed ASSERT leaves just the script, before the Escape at its end; the dialog then stays
    // open until the watchdog ends it.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0]->GetValue(), "#000000");
    EXPECT_EQ(boxes[1]->GetValue(), "#cc9933");
    EXPECT_EQ(boxes[2]->GetValue(), "64");
    EXPECT_EQ(boxes[2]->GetPosition(), dialog->FromDIP(wxPoint(24, 165)));
    EXPECT_EQ(boxes[2]->GetSize(), dialog->FromDIP(wxSize(100, 23)));
    const auto checks = controls<wxCheckBox>(dialog);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0]->GetLabelText(), "Seconds");
    EXPECT_TRUE(checks[0]->GetValue());
    EXPECT_EQ(wxWindow::FindFocus(), checks[0]);
    std::vector<std::string> labels;
    for (const wxStaticText* label : controls<wxStaticText>(dialog)) labels.push_back(utf8(label->GetLabelText()));
    // Seconds is not among the labels, since a check box carries its own text.
    EXPECT_EQ(labels, (std::vector<std::string>{"Background color:", "Color:", "Size, % (50 to 100):",
                                                "Version 2.7.0-2", std::string(NOTICE_TEXT)}));
    ASSERT_NE(button(dialog, "OK"), nullptr);
    EXPECT_EQ(button(dialog, "OK")->GetPosition(), dialog->FromDIP(wxPoint(199, 219)));
    EXPECT_EQ(button(dialog, "Cancel")->GetPosition(), dialog->FromDIP(wxPoint(281, 219)));
    EXPECT_EQ(dialog->GetFont().GetFaceName(), "Segoe UI");
    press(WXK_ESCAPE);
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(result->has_value());
}

TEST_F(ConfigDialogTest, ANumberOutOfRangeIsRefusedThenEnterStores) {
  wxTextCtrl* size_box = nullptr;
  // Captures by reference, as size_box is still null here and is set by the script before the
  // first message.
  answers_.after_message = [&] {
    EXPECT_EQ(wxWindow::FindFocus(), size_box);
    type_into(size_box, "90");
    press(WXK_RETURN);
  };
  const auto result = run(BUILTIN_FACE_OPTIONS, {}, [&] {
    size_box = controls<wxTextCtrl>(open_dialog()).at(2);
    type_into(size_box, "101");
    press(WXK_RETURN);
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(answers_.messages.size(), 1u);
  EXPECT_EQ(answers_.messages[0].message, "Enter a whole number from 50 to 100.");
  EXPECT_EQ(answers_.messages[0].caption, "Size, % (50 to 100):");
  EXPECT_EQ(answers_.messages[0].style & (wxOK | wxICON_ERROR), wxOK | wxICON_ERROR);
  // 90 is the default and is stored all the same; the colours at their defaults are not.
  EXPECT_EQ(*result, (OptionMap{{"seconds", true}, {"size", 90}}));
}

TEST_F(ConfigDialogTest, AColourThatDoesNotParseIsRefusedAndNothingIsStored) {
  wxTextCtrl* background = nullptr;
  answers_.after_message = [&] {
    EXPECT_EQ(wxWindow::FindFocus(), background);
    press(WXK_ESCAPE);
  };
  const auto result = run(BUILTIN_FACE_OPTIONS, {}, [&] {
    const auto boxes = controls<wxTextCtrl>(open_dialog());
    background = boxes.at(0);
    type_into(boxes.at(2), "500");  // Also wrong, but colours are checked first.
    type_into(background, "#12345");
    click(button(open_dialog(), "OK"));
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(result->has_value());
  // One message for two wrong boxes: the check stops at the first fault.
  ASSERT_EQ(answers_.messages.size(), 1u);
  EXPECT_EQ(answers_.messages[0].message, "Enter the color as #rrggbb, for example #202020.");
  EXPECT_EQ(answers_.messages[0].caption, "Background color:");
}

TEST_F(ConfigDialogTest, TheMessageBoxIsModalAndEnterClosesIt) {
  answers_.show_messages = true;
  wxTextCtrl* size_box = nullptr;
  // The box is open over the dialog, so this Enter closes it; had it gone to
  // the dialog, "-1" would have been refused a second time.
  answers_.after_message = [] { press(WXK_RETURN); };
  const auto result = run(BUILTIN_FACE_OPTIONS, {}, [&] {
    size_box = controls<wxTextCtrl>(open_dialog()).at(2);
    type_into(size_box, "-1");
    // The message box opens inside this call's settle(), so press() returns only after the queued
    // Enter has closed the box.
    press(WXK_RETURN);
    // Back in the dialog after the box closed.
    EXPECT_EQ(wxWindow::FindFocus(), size_box);
    type_into(size_box, "55");
    press(WXK_RETURN);
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(answers_.messages.size(), 1u);
  EXPECT_EQ(answers_.messages[0].message, "Enter a whole number from 50 to 100.");
  EXPECT_EQ(*result, (OptionMap{{"seconds", true}, {"size", 55}}));
}

TEST_F(ConfigDialogTest, TheChooserRemembersThePickedColourAndTheCustomColours) {
  answers_.picks = {wxColour(0x12, 0x34, 0x56), std::nullopt, wxColour(0xAB, 0xCD, 0xEF)};
  const auto result = run(BUILTIN_FACE_OPTIONS, {{"color", Rgb{1, 2, 3}}}, [&] {
    wxDialog* dialog = open_dialog();
    const auto boxes = controls<wxTextCtrl>(dialog);
    click(button(dialog, "Choose...", 0));
    EXPECT_EQ(boxes[0]->GetValue(), "#123456");
    click(button(dialog, "Choose...", 1));  // Cancelled: the box keeps its text.
    EXPECT_EQ(boxes[1]->GetValue(), "#010203");
    click(button(dialog, "Choose...", 1));
    EXPECT_EQ(boxes[1]->GetValue(), "#abcdef");
    click(button(dialog, "Default", 0));
    EXPECT_EQ(boxes[0]->GetValue(), "#000000");
    // After the click above the focus is on the Default button, where Enter would press it again;
    // from a text box it means OK.
    click(boxes[1]);
    press(WXK_RETURN);
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(answers_.chooser_openings.size(), 3u);
  EXPECT_EQ(answers_.chooser_openings[0].GetColour(), *wxBLACK);
  // The second row's chooser starts from the colour picked last, not from its own #010203.
  EXPECT_EQ(answers_.chooser_openings[1].GetColour(), wxColour(0x12, 0x34, 0x56));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(answers_.chooser_openings[0].GetCustomColour(i), *wxBLACK) << i;
    // What the chooser gave back is what it opens with next time.
    EXPECT_EQ(answers_.chooser_openings[2].GetCustomColour(i), answers_.chooser_openings[1].GetCustomColour(i)) << i;
  }
  // Cancelling the second chooser left the remembered colour as it was.
  EXPECT_EQ(answers_.chooser_openings[2].GetColour(), wxColour(0x12, 0x34, 0x56));
  EXPECT_EQ(*result, (OptionMap{{"color", Rgb{0xAB, 0xCD, 0xEF}}, {"seconds", true}, {"size", 90}}));
}

TEST_F(ConfigDialogTest, ClosingTheWindowGivesNothing) {
  const auto result = run(BUILTIN_FACE_OPTIONS, {}, [] { open_dialog()->Close(); });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(result->has_value());
}

TEST_F(ConfigDialogTest, AnEmptyTableSaysSoAndOkGivesAnEmptyMap) {
  const auto result = run({}, {}, [] {
    wxDialog* dialog = open_dialog();
    EXPECT_EQ(dialog->GetClientSize(), dialog->FromDIP(wxSize(380, 124)));
    EXPECT_EQ(controls<wxStaticText>(dialog).at(0)->GetLabelText(), "This clock has no settings.");
    EXPECT_EQ(wxWindow::FindFocus(), button(dialog, "OK"));
    click(button(dialog, "OK"));
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  // An empty map is not the same as no map: OK was chosen, there was just nothing to store.
  EXPECT_EQ(*result, OptionMap{});
}

TEST_F(ConfigDialogTest, ANumberOnlyTableFocusesItsBox) {
  constexpr std::array<settings::OptionSpec, 1> kNumberOnly = {{{settings::NumberKind{3, 1, 9}, "n", "Count"}}};
  const auto result = run(kNumberOnly, {}, [] {
    EXPECT_EQ(wxWindow::FindFocus(), controls<wxTextCtrl>(open_dialog()).at(0));
    press(WXK_RETURN);
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, (OptionMap{{"n", 3}}));
}

// Saves a picture of the built-in face's dialog for people to look at:
// TICKSTONE_SCREENSHOT=/path/to.png config_dialog_test --gtest_also_run_disabled_tests
TEST_F(ConfigDialogTest, DISABLED_Screenshot) {
  const char* path = std::getenv("TICKSTONE_SCREENSHOT");
  if (path == nullptr) GTEST_SKIP() << "TICKSTONE_SCREENSHOT is not set";
  const auto result = run(BUILTIN_FACE_OPTIONS, {}, [&] {
    settle();
    wxDialog* dialog = open_dialog();
    // The area inside the frame, in screen coordinates, since the picture is cut from the root
    // window.
    const wxRect client(dialog->ClientToScreen(wxPoint(0, 0)), dialog->GetClientSize());
    // The crop is written as width, height and offsets: 380 by 273 at (10, 20) gives
    // 380x273+10+20.
    const std::string command = "import -window root -crop " + std::to_string(client.width) + "x" +
                                std::to_string(client.height) + "+" + std::to_string(client.x) + "+" +
                                std::to_string(client.y) + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    press(WXK_ESCAPE);
  });
  ASSERT_TRUE(result.has_value());
}

}  // namespace
}  // namespace tickstone::windows

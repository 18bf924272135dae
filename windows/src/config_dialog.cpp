/*
 * Runs the settings dialog modally and returns the values to store, nothing, or an error text.
 * show_config_dialog starts the toolkit, has the model plan the rows, builds one set of controls
 * per planned row and enters the modal loop. Button and close events pass through DialogEvents to
 * handle_dialog_event, and OK goes on to accept_dialog, which reads the controls back and lets the
 * model check them. The shared ConfigDialogUi holds the plan, the controls and the result; its
 * control lists run parallel to the plan's lists, so one index serves both. The toolkit must
 * outlive the window and everything else made with it.
 */
#include "config_dialog.h"

#include <memory>
#include <utility>

#include <wx/app.h>
#include <wx/colordlg.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "config_dialog_ui.h"
#include "tickstone/platform/dpi.h"
#include "tickstone/try.h"

namespace tickstone::windows {
namespace {

// The number of custom colour slots in wxColourData, indexed 0 to 15.
constexpr int kCustomColours = 16;

// The length is passed along because a string_view need not end in a null.
wxString text(std::string_view utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }

std::string utf8(const wxString& value) {
  // The buffer may point into the wxString itself, so the bytes are copied out before either goes
  // away.
  const wxScopedCharBuffer buffer = value.utf8_str();
  return std::string(buffer.data(), buffer.length());
}

// The toolkit for the time of one dialog: started here unless the process
// already runs it (the tests do), and stopped again by whoever started it.
class ToolkitSession {
public:
  static std::expected<ToolkitSession, std::string> start() {
    // Someone else runs the toolkit, so this session only borrows it and its destructor leaves it
    // running.
    if (wxTheApp != nullptr) return ToolkitSession(false);
    // Static and writable: the toolkit takes plain char pointers and may keep them beyond this
    // call.
    static char program_name[] = "tickstone";
    static char* arguments[] = {program_name, nullptr};
    int count = 1;
    // Installs the application object that wxEntryStart will use; the toolkit owns it from here
    // on.
    wxApp::SetInstance(new wxApp());
    bool started = false;
    {
      // The toolkit's own complaint ("Unable to initialize GTK+...") would
      // wait in the log for a later session, which shows it as an error box;
      // the error returned here says it instead.
      const wxLogNull quiet;
      started = wxEntryStart(count, arguments);
    }
    if (!started) return std::unexpected("Cannot initialize the window toolkit");
    if (!wxTheApp->CallOnInit()) {
      // The toolkit has started by now but no session object exists yet to stop it, so it is
      // stopped by hand.
      wxEntryCleanup();
      return std::unexpected("Cannot initialize the window toolkit");
    }
    return ToolkitSession(true);
  }

  // The source gives up its ownership, so the cleanup runs once although start() hands the session
  // out through a std::expected.
  ToolkitSession(ToolkitSession&& other) noexcept : owned_(std::exchange(other.owned_, false)) {}
  ToolkitSession& operator=(ToolkitSession&&) = delete;
  ~ToolkitSession() {
    if (owned_) wxEntryCleanup();
  }

private:
  // True when this session started the toolkit and so has to stop it.
  explicit ToolkitSession(bool owned) : owned_(owned) {}
  bool owned_;
};

// The event handler object bound to the window; it keeps the shared state
// alive for as long as it is bound.
class DialogEvents : public wxEvtHandler {
public:
  explicit DialogEvents(std::shared_ptr<ConfigDialogUi> ui) : ui_(std::move(ui)) {}

  // Does not call Skip(), so the dialog's default button handling does not run after it. That
  // handling would end the dialog on OK even when an entry is wrong.
  void on_event(wxEvent& event) {
    // Null when the event comes from something other than a window; handle_dialog_event ignores a
    // click without a control.
    const auto* control = dynamic_cast<const wxWindow*>(event.GetEventObject());
    handle_dialog_event(*ui_, event.GetEventType() == wxEVT_CLOSE_WINDOW ? DialogEvent::Closed : DialogEvent::Clicked,
                        control);
  }

private:
  std::shared_ptr<ConfigDialogUi> ui_;
};

std::string create_error() { return "Cannot create the settings dialog's controls"; }

// Two-step creation, so that a control the toolkit cannot make is an error value.
template <typename Control, typename... Args>
std::expected<Control*, std::string> create(Args&&... args) {
  auto* control = new Control();
  if (!control->Create(std::forward<Args>(args)...)) {
    // A control that failed to be created has no parent that would delete it.
    delete control;
    return std::unexpected(create_error());
  }
  return control;
}

struct Placement {
  wxPoint position;
  wxSize size;
};

// Scales the plan's units of 1/96 inch to the window's pixels. Where those are physical pixels at
// 144 DPI, x 24 becomes 36 and a width of 100 becomes 150.
Placement place(const wxWindow& window, const Rect& rect) {
  return {window.FromDIP(wxPoint(rect.x, rect.y)), window.FromDIP(wxSize(rect.width, rect.height))};
}

std::expected<wxStaticText*, std::string> make_label(ConfigDialogUi& ui, const PlacedLabel& label) {
  const Placement at = place(*ui.window, label.box);
  // Made empty and without auto-resizing, so that setting the text below does not change the
  // planned box.
  TS_TRY(wxStaticText * control, create<wxStaticText>(ui.window, wxID_ANY, wxString(), at.position, at.size,
                                                      wxST_NO_AUTORESIZE));
  // SetLabelText shows an ampersand as it is, where the label given to Create would treat it as a
  // mnemonic mark.
  control->SetLabelText(text(label.text));
  control->SetFont(ui.font);
  return control;
}

// Row buttons pass wxID_ANY and are told apart by their pointers. OK and Cancel need their
// standard ids for the Enter and Esc keys.
std::expected<wxButton*, std::string> make_button(ConfigDialogUi& ui, wxWindowID id, std::string_view label,
                                                  const Rect& rect) {
  const Placement at = place(*ui.window, rect);
  TS_TRY(wxButton * button, create<wxButton>(ui.window, id, text(label), at.position, at.size));
  button->SetFont(ui.font);
  return button;
}

std::expected<wxTextCtrl*, std::string> make_text_box(ConfigDialogUi& ui, const std::string& value,
                                                      const Rect& rect) {
  const Placement at = place(*ui.window, rect);
  TS_TRY(wxTextCtrl * box, create<wxTextCtrl>(ui.window, wxID_ANY, text(value), at.position, at.size));
  box->SetFont(ui.font);
  return box;
}

// Makes one row's controls and appends them to the list of its kind. Rows come in table order, so
// entry i here belongs to entry i of the plan's list. When a control fails, the error returns
// before the append; the controls already made belong to the window and go with it.
std::expected<void, std::string> make_row(ConfigDialogUi& ui, const RowRef& row) {
  switch (row.kind) {
    case RowKind::Boolean: {
      const BooleanRow& plan = ui.plan.boolean_rows[row.index];
      const Placement at = place(*ui.window, plan.check_box);
      TS_TRY(wxCheckBox * box, create<wxCheckBox>(ui.window, wxID_ANY, wxString(), at.position, at.size));
      box->SetLabelText(text(plan.label));
      box->SetFont(ui.font);
      box->SetValue(plan.checked);
      ui.boolean_rows.push_back({box});
      return {};
    }
    case RowKind::Color: {
      const ColorRow& plan = ui.plan.color_rows[row.index];
      ConfigDialogUi::ColorControls controls;
      TS_TRY(controls.label, make_label(ui, {plan.label, plan.label_box}));
      TS_TRY(controls.text, make_text_box(ui, plan.text, plan.text_box));
      TS_TRY(controls.choose, make_button(ui, wxID_ANY, "Choose...", plan.choose_button));
      TS_TRY(controls.reset, make_button(ui, wxID_ANY, "Default", plan.default_button));
      ui.color_rows.push_back(controls);
      return {};
    }
    case RowKind::TimeFormat: {
      const TimeFormatRow& plan = ui.plan.time_format_rows[row.index];
      ConfigDialogUi::TimeFormatControls controls;
      TS_TRY(controls.label, make_label(ui, {plan.label, plan.label_box}));
      wxArrayString entries;
      // Added in the order of TIME_FORMAT_ENTRIES, so the list's selection index means the same as
      // the plan's.
      for (const std::string_view entry : TIME_FORMAT_ENTRIES) entries.Add(text(entry));
      const Placement at = place(*ui.window, plan.list);
      TS_TRY(controls.list, create<wxChoice>(ui.window, wxID_ANY, at.position, at.size, entries));
      controls.list->SetFont(ui.font);
      controls.list->SetSelection(plan.selection);
      ui.time_format_rows.push_back(controls);
      return {};
    }
    case RowKind::Number: {
      const NumberRow& plan = ui.plan.number_rows[row.index];
      ConfigDialogUi::NumberControls controls;
      TS_TRY(controls.label, make_label(ui, {plan.label, plan.label_box}));
      TS_TRY(controls.text, make_text_box(ui, plan.text, plan.text_box));
      ui.number_rows.push_back(controls);
      return {};
    }
  }
  return {};
}

std::expected<void, std::string> build(ConfigDialogUi& ui) {
  ui.font = wxFont(wxFontInfo(9).FaceName("Segoe UI"));
  if (!ui.font.IsOk()) return std::unexpected("Cannot create the settings dialog's font");

  auto* window = new wxDialog();
  const long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
  if (!window->Create(nullptr, wxID_ANY, text(ui.plan.title), wxWindow::FromDIP(wxPoint(300, 300), nullptr),
                      wxWindow::FromDIP(wxSize(DIALOG_CLIENT_WIDTH, 300), nullptr), style)) {
    // ui.window is not set yet, so the caller could not delete this one. From the assignment below
    // on, the caller does.
    delete window;
    return std::unexpected("Cannot create the settings dialog");
  }
  ui.window = window;
  window->CentreOnScreen();
  window->SetFont(ui.font);

  // The first failure ends the build and leaves a partly filled window to the caller.
  for (const RowRef& row : ui.plan.table_order) TS_TRY_VOID(make_row(ui, row));
  if (ui.plan.no_settings) {
    TS_TRY(ui.no_settings, make_label(ui, *ui.plan.no_settings));
  }
  TS_TRY(ui.version, make_label(ui, ui.plan.version));
  TS_TRY(ui.notice, make_label(ui, ui.plan.notice));
  TS_TRY(ui.ok, make_button(ui, wxID_OK, "OK", ui.plan.ok_button));
  TS_TRY(ui.cancel, make_button(ui, wxID_CANCEL, "Cancel", ui.plan.cancel_button));
  // Replaces the provisional height of 300 with the one computed from the rows.
  window->SetClientSize(window->FromDIP(wxSize(DIALOG_CLIENT_WIDTH, ui.plan.client_height)));

  // Enter presses OK and Esc presses Cancel, wherever the focus is.
  window->SetAffirmativeId(wxID_OK);
  window->SetEscapeId(wxID_CANCEL);
  ui.ok->SetDefault();

  // The data shared by every colour chooser of this dialog: it opens in its short form, on black,
  // with black custom colours.
  ui.chooser.SetChooseFull(false);
  ui.chooser.SetColour(*wxBLACK);
  for (int i = 0; i < kCustomColours; ++i) ui.chooser.SetCustomColour(i, *wxBLACK);
  return {};
}

// front() needs a row of that kind. The plan names a kind only when its list has one, and a
// successful build has made its controls.
wxWindow* initial_focus(const ConfigDialogUi& ui) {
  switch (ui.plan.initial_focus) {
    case InitialFocus::FirstCheckBox: return ui.boolean_rows.front().check_box;
    case InitialFocus::FirstChooseButton: return ui.color_rows.front().choose;
    case InitialFocus::FirstTimeFormatList: return ui.time_format_rows.front().list;
    case InitialFocus::FirstNumberBox: return ui.number_rows.front().text;
    case InitialFocus::OkButton: return ui.ok;
  }
  return ui.ok;
}

void choose_color(ConfigDialogUi& ui, wxTextCtrl& box) {
  wxColourDialog chooser;
  if (!chooser.Create(ui.window, &ui.chooser)) return;
  const int answer = chooser.ShowModal();
  const wxColourData& data = chooser.GetColourData();
  // Copied back before the answer is looked at, so custom colours mixed in a cancelled chooser are
  // kept for the next one.
  for (int i = 0; i < kCustomColours; ++i) ui.chooser.SetCustomColour(i, data.GetCustomColour(i));
  if (answer != wxID_OK || !data.GetColour().IsOk()) return;
  const wxColour picked = data.GetColour();
  // The next chooser opens on this colour, whichever row it is for.
  ui.chooser.SetColour(picked);
  // The pick goes into the box as text, so OK checks it in the same way as a typed colour.
  box.SetValue(text(settings::format_color(settings::Rgb{picked.Red(), picked.Green(), picked.Blue()})));
}

}  // namespace

void handle_dialog_event(ConfigDialogUi& ui, DialogEvent event, const wxWindow* control) {
  if (event == DialogEvent::Closed) {
    // The result is still empty here, which the caller gets as nothing to store.
    ui.window->EndModal(wxID_CANCEL);
    return;
  }
  if (control == nullptr) return;
  if (control == ui.ok) {
    accept_dialog(ui);
    return;
  }
  if (control == ui.cancel) {
    ui.window->EndModal(wxID_CANCEL);
    return;
  }
  // Any other button belongs to a colour row. Index i is the same row in the controls and in the
  // plan.
  for (std::size_t i = 0; i < ui.color_rows.size(); ++i) {
    const ConfigDialogUi::ColorControls& row = ui.color_rows[i];
    if (control == row.choose) {
      choose_color(ui, *row.text);
      return;
    }
    if (control == row.reset) {
      // Only the text changes; nothing is stored unless OK follows.
      row.text->SetValue(text(settings::format_color(ui.plan.color_rows[i].default_color)));
      return;
    }
  }
}

// Gathers the entries by kind, in the order of the plan's lists, as collect_entries expects them.
// Wrong input leaves the dialog open with its entries untouched.
void accept_dialog(ConfigDialogUi& ui) {
  DialogEntries entries;
  for (const auto& row : ui.boolean_rows) entries.checked.push_back(row.check_box->GetValue());
  for (const auto& row : ui.color_rows) entries.color_texts.push_back(utf8(row.text->GetValue()));
  for (const auto& row : ui.time_format_rows) {
    const int selection = row.list->GetSelection();
    // wxNOT_FOUND is -1, not an index, so it is turned into no selection.
    entries.time_format_selections.push_back(selection == wxNOT_FOUND ? std::nullopt
                                                                      : std::optional<int>(selection));
  }
  for (const auto& row : ui.number_rows) entries.number_texts.push_back(utf8(row.text->GetValue()));

  auto values = collect_entries(ui.plan, entries);
  if (!values) {
    const EntryError& error = values.error();
    // Only colour and number rows can give an error, so a row that is not a colour is a number
    // row.
    wxStaticText* label = error.row.kind == RowKind::Color ? ui.color_rows[error.row.index].label
                                                           : ui.number_rows[error.row.index].label;
    wxTextCtrl* box = error.row.kind == RowKind::Color ? ui.color_rows[error.row.index].text
                                                       : ui.number_rows[error.row.index].text;
    wxMessageBox(text(error.message), label->GetLabelText(), wxOK | wxICON_ERROR, ui.window);
    box->SetFocus();
    // EndModal has not been called, so the modal loop goes on and the user can correct the entry.
    return;
  }
  ui.result = std::move(*values);
  ui.window->EndModal(wxID_OK);
}

std::expected<std::optional<settings::OptionMap>, std::string> show_config_dialog(
    std::string_view face_name, std::string_view version, std::string_view notice,
    std::span<const settings::OptionSpec> options, const settings::OptionMap& stored) {
  // Comes before the toolkit starts, because DPI awareness has to be settled before the process
  // makes its first window.
  platform::make_process_dpi_aware();
  // Declared first so that it is destroyed last, after the window, the event handler and the
  // shared state with its font.
  TS_TRY(const ToolkitSession session, ToolkitSession::start());

  auto ui = std::make_shared<ConfigDialogUi>();
  ui->plan = plan_config_dialog(face_name, version, notice, options, stored);
  auto built = build(*ui);
  // Deleting the window deletes its controls; a modal dialog may be deleted
  // at once once its loop has ended.
  std::unique_ptr<wxDialog> window(ui->window);
  // The window is already owned at this point, so the controls made before the failure are deleted
  // on this return.
  if (!built) return std::unexpected(built.error());

  DialogEvents events(ui);
  window->Bind(wxEVT_BUTTON, &DialogEvents::on_event, &events);
  window->Bind(wxEVT_CLOSE_WINDOW, &DialogEvents::on_event, &events);
  initial_focus(*ui)->SetFocus();

  window->ShowModal();

  // Unbound while both the window and the handler still exist.
  window->Unbind(wxEVT_BUTTON, &DialogEvents::on_event, &events);
  window->Unbind(wxEVT_CLOSE_WINDOW, &DialogEvents::on_event, &events);
  std::optional<settings::OptionMap> result = std::move(ui->result);
  // Deletes the window and its controls while the toolkit is still running.
  window.reset();
  return result;
}

}  // namespace tickstone::windows

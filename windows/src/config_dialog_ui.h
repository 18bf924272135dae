#pragma once

// The live dialog behind show_config_dialog: its controls and state, and the
// handlers that act on them.

#include <optional>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/cmndata.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config_dialog_model.h"

namespace tickstone::windows {

// Shared by the dialog routine and the event handler bound to the window.
// The control pointers belong to the window, which outlives every use.
struct ConfigDialogUi {
  struct BooleanControls {
    wxCheckBox* check_box = nullptr;
  };
  struct ColorControls {
    wxStaticText* label = nullptr;
    wxTextCtrl* text = nullptr;
    wxButton* choose = nullptr;
    wxButton* reset = nullptr;  // "Default"
  };
  struct TimeFormatControls {
    wxStaticText* label = nullptr;
    wxChoice* list = nullptr;
  };
  struct NumberControls {
    wxStaticText* label = nullptr;
    wxTextCtrl* text = nullptr;
  };

  DialogPlan plan;
  wxDialog* window = nullptr;
  wxFont font;
  // One colour chooser state for every colour row: the colour picked last
  // (black at first) and the 16 custom colours, kept while the dialog is open.
  wxColourData chooser;
  std::vector<BooleanControls> boolean_rows;
  std::vector<ColorControls> color_rows;
  std::vector<TimeFormatControls> time_format_rows;
  std::vector<NumberControls> number_rows;
  wxStaticText* no_settings = nullptr;
  wxStaticText* version = nullptr;
  wxStaticText* notice = nullptr;
  wxButton* ok = nullptr;
  wxButton* cancel = nullptr;
  // Set by a successful OK.
  std::optional<settings::OptionMap> result;
};

enum class DialogEvent {
  Clicked,  // A button, also OK through Enter and Cancel through Esc.
  Closed,   // The window's close box or system menu.
};

// The one handler of the dialog's events.
void handle_dialog_event(ConfigDialogUi& ui, DialogEvent event, const wxWindow* control);

// OK: checks the rows; on success stores the result and ends the dialog, on
// an entry error shows it and moves the focus back to that row's box.
void accept_dialog(ConfigDialogUi& ui);

}  // namespace tickstone::windows

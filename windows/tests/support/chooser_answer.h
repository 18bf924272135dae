#pragma once

#include <wx/colordlg.h>

namespace tickstone::windows::testing {

// Puts a colour into an open colour chooser, as a user picking it would, so
// that the toolkit reads it back when the chooser ends with OK.
void pick_in_chooser(wxColourDialog& chooser, const wxColour& colour);

}  // namespace tickstone::windows::testing

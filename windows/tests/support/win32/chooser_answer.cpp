#include "chooser_answer.h"

namespace tickstone::windows::testing {

// wxMSW's chooser hands its wxColourData to ChooseColorW and back.
void pick_in_chooser(wxColourDialog& chooser, const wxColour& colour) { chooser.GetColourData().SetColour(colour); }

}  // namespace tickstone::windows::testing

#include <dlfcn.h>

#include "chooser_answer.h"

namespace tickstone::windows::testing {
namespace {

// GdkRGBA, as GTK 3 lays it out.
struct Rgba {
  double red;
  double green;
  double blue;
  double alpha;
};

using GetSelection = void* (*)(void* dialog);
using SetRgba = void (*)(void* selection, const Rgba* colour);

}  // namespace

// wxGTK 3.2's chooser is a GtkColorSelectionDialog, and wx reads the picked
// colour back from that widget, not from its wxColourData. GTK is already loaded
// (wx uses it), so its function is looked up there rather than built against
// GTK's development headers.
void pick_in_chooser(wxColourDialog& chooser, const wxColour& colour) {
  chooser.GetColourData().SetColour(colour);
  static const auto get_selection =
      reinterpret_cast<GetSelection>(::dlsym(RTLD_DEFAULT, "gtk_color_selection_dialog_get_color_selection"));
  static const auto set_rgba =
      reinterpret_cast<SetRgba>(::dlsym(RTLD_DEFAULT, "gtk_color_selection_set_current_rgba"));
  if (get_selection == nullptr || set_rgba == nullptr) return;
  const Rgba rgba{colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0, 1.0};
  set_rgba(get_selection(chooser.GetHandle()), &rgba);
}

}  // namespace tickstone::windows::testing

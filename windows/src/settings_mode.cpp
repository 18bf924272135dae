#include "builtin_face.h"
#include "entry.h"
#include "face_store.h"
#include "tickstone/log/log.h"

namespace tickstone::windows {
namespace {

const tickstone::log::Target kLog("tickstone_windows");

}  // namespace

void run_settings_mode() {
  // TODO: show the settings dialog once it is part of the program.
  kLog.error("Cannot show settings dialog: {}", "the settings dialog is not part of this build");
}

}  // namespace tickstone::windows

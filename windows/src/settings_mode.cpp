/*
 * Shows the settings dialog for the built-in face with its stored options and saves the map it
 * gives back; failures end in the log.
 */
#include "builtin_face.h"
#include "config_dialog.h"
#include "entry.h"
#include "face_store.h"
#include "tickstone/log/log.h"

namespace tickstone::windows {
namespace {

const tickstone::log::Target kLog("tickstone_windows");

}  // namespace

void run_settings_mode() {
  const settings::OptionMap stored = load_face_settings(BUILTIN_FACE_NAME, BUILTIN_FACE_OPTIONS);
  auto answer = show_config_dialog(BUILTIN_FACE_NAME, VERSION_TEXT, NOTICE_TEXT, BUILTIN_FACE_OPTIONS, stored);
  // The answer has two layers: the outer one holds an error, the inner one is empty without an OK.
  if (!answer) {
    kLog.error("Cannot show settings dialog: {}", answer.error());
    return;
  }
  if (!answer->has_value()) return;  // cancelled or closed
  if (auto saved = save_face_settings(BUILTIN_FACE_NAME, BUILTIN_FACE_OPTIONS, **answer); !saved) {
    kLog.error("Cannot save settings: {}", saved.error().message);
  }
}

}  // namespace tickstone::windows

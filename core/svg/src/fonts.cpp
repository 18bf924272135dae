#include <atomic>
#include <mutex>

#include <fontconfig/fontconfig.h>

#include "tickstone/log/log.h"
#include "tickstone/svg/raster.h"

namespace tickstone::svg {
namespace {

const log::Target kLog("tickstone_core::svg::raster");

// Read before the system's own configuration, so that these families come
// first for each generic name; the system's metric aliases then add the
// installed stand-ins (Liberation Serif for Times New Roman, and so on).
constexpr char kGenericFamilies[] = R"(<?xml version="1.0"?>
<fontconfig>
  <alias binding="strong"><family>serif</family><prefer><family>Times New Roman</family></prefer></alias>
  <alias binding="strong"><family>sans-serif</family><prefer><family>Arial</family></prefer></alias>
  <alias binding="strong"><family>cursive</family><prefer><family>Comic Sans MS</family></prefer></alias>
  <alias binding="strong"><family>fantasy</family><prefer><family>Impact</family></prefer></alias>
  <alias binding="strong"><family>monospace</family><prefer><family>Courier New</family></prefer></alias>
</fontconfig>
)";

// Builds the font set; the process does this once.
std::shared_ptr<const SystemFonts> load_system_fonts() {
  // librsvg lays text out with Pango, which asks fontconfig's current
  // configuration; this one becomes current for the whole process.
  FcConfig* config = FcConfigCreate();
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kGenericFamilies), FcTrue);
  FcChar8* system_file = FcConfigFilename(nullptr);
  FcConfigParseAndLoad(config, system_file, FcTrue);
  FcStrFree(system_file);
  FcConfigBuildFonts(config);
  const FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
  const std::size_t count = fonts == nullptr ? 0 : static_cast<std::size_t>(fonts->nfont);
  FcConfigSetCurrent(config);  // takes its own reference
  FcConfigDestroy(config);
  kLog.debug("Loaded system fonts: {} faces", count);
  return std::make_shared<const SystemFonts>(count);
}

std::once_flag g_once;
std::shared_ptr<const SystemFonts> g_fonts;  // written once under g_once
std::atomic<bool> g_loaded = false;

}  // namespace

std::shared_ptr<const SystemFonts> load_system_fonts_once() {
  std::call_once(g_once, [] {
    g_fonts = load_system_fonts();
    g_loaded = true;
  });
  return g_fonts;
}

bool system_fonts_loaded() { return g_loaded; }

}  // namespace tickstone::svg

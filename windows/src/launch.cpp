#include "launch.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tickstone/log/log.h"
#include "tickstone/platform/console.h"
#include "tickstone/platform/dpi.h"
#include "tickstone/platform/environment.h"
#include "tickstone/platform/file.h"
#include "tickstone/text.h"

namespace tickstone::windows {
namespace {

const tickstone::log::Target kLog("tickstone_windows");

// Lower-cases the switch part; only ASCII letters can make "/s", "/c" or "/p".
std::string switch_part(std::string_view argument) { return ascii_lower(argument.substr(0, argument.find(':'))); }

}  // namespace

RunMode choose_mode(std::span<const std::string> args, const std::function<bool(const std::string&)>& path_exists) {
  if (args.empty()) return RunMode::BuiltinFullScreen;
  const std::string& first = args.front();
  const std::string part = switch_part(first);
  if (part.size() == 2) {
    if (part == "/s" || part == "-s") return RunMode::BuiltinFullScreen;
    if (part == "/c" || part == "-c") return RunMode::Settings;
    if (part == "/p" || part == "-p") return RunMode::Preview;
  }
  const std::string_view text = first;
  if (text.ends_with(".svg") || text.ends_with(".swf") || path_exists(first)) return RunMode::FaceFile;
  return RunMode::BuiltinFullScreen;
}

bool exists_on_disk(const std::string& path) {
  const auto native = platform::path_from_utf8(path);
  std::error_code error;
  return native && std::filesystem::exists(*native, error);
}

std::optional<std::uintptr_t> parse_preview_handle(std::string_view text) {
  std::string_view digits = trim_white_space(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // from_chars takes digits only (no sign, no space) and stops at the first
  // other character.
  std::uintptr_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<PreviewHost> find_preview_host(const std::string& handle_text) {
  if (const auto handle = parse_preview_handle(handle_text)) {
    if (const auto rect = platform::get_client_rect(*handle)) return PreviewHost{*handle, *rect};
  }
  kLog.error("Invalid preview window handle: {}", handle_text);
  return std::nullopt;
}

void set_up_logging() {
  // A log file or standard error whose reader has gone must not end the run.
  platform::survive_closed_pipes();
  log::init_from_environment();
  // Taken as a path, not as text: on Linux a file name need not be UTF-8.
  const auto path = platform::environment_path("TICKSTONE_LOG_FILE");
  if (!path) return;
  if (const auto opened = log::write_to_file(*path); !opened) {
    std::fprintf(stderr, "Cannot open log file %s: %s\n", platform::path_to_utf8(*path).c_str(),
                 opened.error().c_str());
    std::fflush(stderr);
  }
}

std::expected<Launch, int> launch(const std::vector<std::string>& arguments) {
  platform::attach_parent_console();
  set_up_logging();
  const std::span<const std::string> args =
      arguments.empty() ? std::span<const std::string>() : std::span<const std::string>(arguments).subspan(1);
  const RunMode mode = choose_mode(args, exists_on_disk);
  if (mode == RunMode::Preview && args.size() < 2) {
    kLog.error("Preview mode requires window handle");
    log::flush();
    return std::unexpected(1);
  }
  // Before any window and before the preview host's size is read: the
  // running modes work in physical pixels. The settings dialog makes its own
  // choice when it opens.
  if (mode != RunMode::Settings) platform::make_process_per_monitor_dpi_aware();
  return Launch{mode, args};
}

}  // namespace tickstone::windows

#include "entry.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "builtin_face.h"
#include "face_store.h"
#include "tickstone/app/clock_factory.h"
#include "tickstone/log/log.h"
#include "tickstone/platform/console.h"
#include "tickstone/platform/cursor.h"
#include "tickstone/settings/chain.h"
#include "tickstone/settings/system.h"
#include "tickstone/text.h"

namespace tickstone::windows {
namespace {

const tickstone::log::Target kLog("tickstone_windows");

// Every application object ticks once a second.
constexpr uint64_t kTickPeriodMs = 1000;

// Lower-cases the switch part; only ASCII letters can make "/s", "/c" or "/p".
std::string switch_part(std::string_view argument) {
  std::string part(argument.substr(0, argument.find(':')));
  for (char& c : part) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return part;
}

bool exists_on_disk(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(path), error);
}

// Runs the application over a new event loop until it asks to exit. The
// application goes before the loop that owns the window system.
std::expected<void, EntryError> run_loop(std::unique_ptr<window::EventLoop>& loop, std::optional<app::App>& app) {
  auto result = loop->run(*app);
  app.reset();
  if (!result) return std::unexpected(EntryError{std::move(result).error()});
  return {};
}

std::expected<void, EntryError> run_full_screen(std::optional<app::App>& app,
                                               std::unique_ptr<window::EventLoop>& loop,
                                               std::span<const std::string> args) {
  app->set_options(settings_chain(args));
  platform::hide_cursor();
  app->set_fullscreen(true);
  app->set_exit_on_input(true);
  return run_loop(loop, app);
}

std::expected<void, EntryError> run_builtin_face(std::span<const std::string> args) {
  auto loop = window::EventLoop::create();
  if (!loop) return std::unexpected(EntryError{std::move(loop).error()});
  std::optional<app::App> app = app::App::from_svg_bytes(std::string(BUILTIN_FACE_SVG), kTickPeriodMs,
                                                         app::AppServices{.factory = app::make_clock_factory()});
  return run_full_screen(app, *loop, args);
}

std::expected<void, EntryError> run_face_file(const std::string& path, std::span<const std::string> args) {
  auto loop = window::EventLoop::create();
  if (!loop) return std::unexpected(EntryError{std::move(loop).error()});
  auto made = app::App::from_path(path, kTickPeriodMs, app::AppServices{.factory = app::make_clock_factory()});
  if (!made) return std::unexpected(EntryError{std::move(made).error()});
  std::optional<app::App> app = std::move(*made);
  return run_full_screen(app, *loop, args);
}

std::expected<void, EntryError> run_preview(std::span<const std::string> args) {
  auto loop = window::EventLoop::create();
  if (!loop) return std::unexpected(EntryError{std::move(loop).error()});
  std::optional<app::App> app = app::App::from_svg_bytes(std::string(BUILTIN_FACE_SVG), kTickPeriodMs,
                                                         app::AppServices{.factory = app::make_clock_factory()});
  app->set_options(settings_chain(args));
  const std::string& handle_text = args[1];
  bool placed = false;
  if (const auto handle = parse_preview_handle(handle_text)) {
    if (const auto rect = platform::get_client_rect(*handle)) {
      app->set_preview(preview_target(*handle, *rect));
      placed = true;
    }
  }
  if (!placed) kLog.error("Invalid preview window handle: {}", handle_text);
  return run_loop(*loop, app);
}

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

std::optional<std::uintptr_t> parse_preview_handle(std::string_view text) {
  std::string_view digits = trim_white_space(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uintptr_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

app::PreviewTarget preview_target(std::uintptr_t handle, const platform::ClientRect& rect) {
  // The differences are taken in 64 bits: a hostile rectangle cannot overflow them.
  const int64_t width = int64_t{rect.right} - rect.left;
  const int64_t height = int64_t{rect.bottom} - rect.top;
  const auto side = [](int64_t value) {
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 1, std::numeric_limits<int32_t>::max()));
  };
  return app::PreviewTarget{handle, side(width), side(height)};
}

std::string debug_form(const EntryError& error) {
  if (const auto* message = std::get_if<std::string>(&error)) return debug_quoted(*message);
  return std::get<window::EventLoopError>(error).debug_form();
}

void set_up_logging() {
  log::init_from_environment();
  const char* path = std::getenv("TICKSTONE_LOG_FILE");
  if (path == nullptr) return;
  if (auto opened = log::write_to_file(std::filesystem::path(path)); !opened) {
    std::fprintf(stderr, "Cannot open log file %s: %s\n", path, opened.error().c_str());
    std::fflush(stderr);
  }
}

settings::OptionMap settings_chain(std::span<const std::string> args) {
  settings::OptionMap stored = load_face_settings(BUILTIN_FACE_NAME, BUILTIN_FACE_OPTIONS);
  const settings::OptionMap overrides = settings::overrides_from_args(args, BUILTIN_FACE_OPTIONS);
  settings::OptionMap values = settings::apply_overrides(std::move(stored), overrides);
  values = settings::fill_defaults(std::move(values), BUILTIN_FACE_OPTIONS);
  return settings::resolve_auto_time_formats(std::move(values));
}

int run_program(const std::vector<std::string>& arguments) {
  platform::attach_parent_console();
  set_up_logging();
  const std::span<const std::string> args =
      arguments.empty() ? std::span<const std::string>() : std::span<const std::string>(arguments).subspan(1);

  std::expected<void, EntryError> result;
  switch (choose_mode(args, exists_on_disk)) {
    case RunMode::BuiltinFullScreen: result = run_builtin_face(args); break;
    case RunMode::Settings: run_settings_mode(); break;
    case RunMode::FaceFile: result = run_face_file(args.front(), args); break;
    case RunMode::Preview:
      if (args.size() < 2) {
        kLog.error("Preview mode requires window handle");
        log::flush();
        return 1;
      }
      result = run_preview(args);
      break;
  }
  log::flush();
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", debug_form(result.error()).c_str());
    std::fflush(stderr);
    return 1;
  }
  return 0;
}

}  // namespace tickstone::windows

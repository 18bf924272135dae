#include "entry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "builtin_face.h"
#include "face_store.h"
#include "tickstone/app/clock_factory.h"
#include "tickstone/log/log.h"
#include "tickstone/platform/cursor.h"
#include "tickstone/platform/software_gpu.h"
#include "tickstone/settings/chain.h"
#include "tickstone/settings/system.h"
#include "tickstone/text.h"
#include "tickstone/timing/stage_timer.h"

namespace tickstone::windows {
namespace {

// Every application object ticks once a second.
constexpr uint64_t kTickPeriodMs = 1000;
// Jobs end at once when the rasteriser's children are killed; what is left of
// a job (uploading nothing, sending to a closed channel) takes moments.
constexpr std::chrono::milliseconds kJobsEndWithin{5000};
const log::Target kLog("tickstone_windows");

app::AppServices program_services() { return app::AppServices{.factory = app::make_clock_factory()}; }

// The end of a run, timed from when its event loop ends, step by step: the
// work after the window closes decides how soon the program is gone.
using EndTimer = std::optional<timing::StageTimer>;

// Runs the application until it asks to exit. Callers make the loop before
// the application, so the application goes first, before the loop that owns
// the window system.
std::expected<void, EntryError> run_app(window::EventLoop& loop, app::App& app, EndTimer& end) {
  auto result = loop.run(app);
  end.emplace("End");
  if (!result) return std::unexpected(EntryError{std::move(result).error()});
  return {};
}

void make_full_screen(app::App& app, std::span<const std::string> args) {
  app.set_options(settings_chain(args));
  platform::hide_cursor();
  app.set_fullscreen(true);
  app.set_exit_on_input(true);
}

std::expected<void, EntryError> run_builtin_face(std::span<const std::string> args, EndTimer& end) {
  auto loop = window::EventLoop::create();
  if (!loop) return std::unexpected(EntryError{std::move(loop).error()});
  app::App app = app::App::from_svg_bytes(std::string(BUILTIN_FACE_SVG), kTickPeriodMs, program_services());
  make_full_screen(app, args);
  return run_app(**loop, app, end);
}

std::expected<void, EntryError> run_face_file(const std::string& path, std::span<const std::string> args,
                                              EndTimer& end) {
  auto loop = window::EventLoop::create();
  if (!loop) return std::unexpected(EntryError{std::move(loop).error()});
  auto app = app::App::from_path(path, kTickPeriodMs, program_services());
  if (!app) return std::unexpected(EntryError{std::move(app).error()});
  make_full_screen(*app, args);
  return run_app(**loop, *app, end);
}

std::expected<void, EntryError> run_preview(std::span<const std::string> args, EndTimer& end) {
  auto loop = window::EventLoop::create();
  if (!loop) return std::unexpected(EntryError{std::move(loop).error()});
  app::App app = app::App::from_svg_bytes(std::string(BUILTIN_FACE_SVG), kTickPeriodMs, program_services());
  app.set_options(settings_chain(args));
  if (const auto host = find_preview_host(args[1])) app.set_preview(preview_target(host->handle, host->rect));
  return run_app(**loop, app, end);
}

}  // namespace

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

settings::OptionMap settings_chain(std::span<const std::string> args) {
  settings::OptionMap stored = load_face_settings(BUILTIN_FACE_NAME, BUILTIN_FACE_OPTIONS);
  const settings::OptionMap overrides = settings::overrides_from_args(args, BUILTIN_FACE_OPTIONS);
  settings::OptionMap values = settings::apply_overrides(std::move(stored), overrides);
  values = settings::fill_defaults(std::move(values), BUILTIN_FACE_OPTIONS);
  return settings::resolve_auto_time_formats(std::move(values));
}

int run_program(const std::vector<std::string>& arguments) {
  const auto launched = launch(arguments);
  if (!launched) return launched.error();
  platform::use_few_software_gpu_threads();
  const std::span<const std::string> args = launched->args;

  std::expected<void, EntryError> result;
  EndTimer end;
  switch (launched->mode) {
    case RunMode::BuiltinFullScreen: result = run_builtin_face(args, end); break;
    case RunMode::Settings: run_settings_mode(); break;
    case RunMode::FaceFile: result = run_face_file(args.front(), args, end); break;
    case RunMode::Preview: result = run_preview(args, end); break;
  }
  if (end) end->step("window and GPU released");
  // A job still rasterising when the window closes has nobody to report to;
  // its rasteriser is killed, and the job must still not be cut off in the
  // middle of the libraries' clean-up.
  if (!app::finish_clock_jobs(kJobsEndWithin)) kLog.warn("A background job did not end in time");
  if (end) {
    end->step("background jobs");
    end->finish();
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

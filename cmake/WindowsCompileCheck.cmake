# The Windows program's sources that the Windows unit build cannot link:
# they need SDL2, Dawn and the rest of the clock library built for Windows,
# which Debian does not ship. They are compiled here all the same, against
# the real headers of their dependencies in a Windows configuration (SDL2's
# headers with cmake/windows-config, the header-only fmt and spdlog), so that
# a fault of their Windows side shows in CI. scripts/check-windows-sources
# holds every Windows source to this, and names the few that no header set
# here serves.

set(windows_compile_check_sources
  # The window layer's Win32 side: native handles and the preview child.
  platform/src/win32/native_window.cpp
  platform/src/win32/preview.cpp
  # The window and event loop over SDL's Windows video driver.
  core/window/src/cpu_surface.cpp
  core/window/src/event_loop.cpp
  core/window/src/render_window.cpp
  # Our WebGPU declarations, whose layout asserts must hold for the Windows
  # ABI too, and the surface made from an HWND.
  core/gpu/src/gpu.cpp
  core/renderer/src/gpu_context.cpp
  # The program's entry, its run modes and the settings dialog's logic.
  windows/src/config_dialog_model.cpp
  windows/src/entry.cpp
  windows/src/main.cpp
  windows/src/settings_mode.cpp
  windows/tests/support/win32/private_display.cpp
)
list(TRANSFORM windows_compile_check_sources PREPEND ${PROJECT_SOURCE_DIR}/)

add_library(tickstone_windows_compile_check OBJECT ${windows_compile_check_sources})
file(GLOB module_includes ${PROJECT_SOURCE_DIR}/core/*/include)
target_include_directories(tickstone_windows_compile_check PRIVATE
  ${PROJECT_SOURCE_DIR}/base/include
  ${PROJECT_SOURCE_DIR}/log/include
  ${PROJECT_SOURCE_DIR}/formulet/include
  ${PROJECT_SOURCE_DIR}/platform/include
  ${PROJECT_SOURCE_DIR}/platform/src
  ${module_includes}
  ${PROJECT_SOURCE_DIR}/windows/src
  ${PROJECT_SOURCE_DIR}/windows/tests/support
)
target_link_libraries(tickstone_windows_compile_check PRIVATE SDL2::SDL2 fmt::fmt spdlog::spdlog)

# Every source with a Windows side is compiled by this build, or named.
add_test(NAME WindowsSources.EachIsCompiledForWindowsOrNamed
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-windows-sources ${CMAKE_BINARY_DIR}/compile_commands.json)

# Build options and helper functions shared by every module.

option(TICKSTONE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TICKSTONE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(TICKSTONE_BENCHMARKS "Build the Google Benchmark targets" ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

if(TICKSTONE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # Optimised a little, as AddressSanitizer's authors advise: its reports
  # stay exact, and the program no longer spends its frames in unoptimised
  # pixel loops (a loading-indicator frame took 180 ms of which two thirds
  # were such loops), which kept a busy machine's runs from ending in time.
  # GCC 12 at -O1 under the sanitizers warns of uninitialised members inside
  # std::variant and of free() after an inlined operator new where none is
  # (the optimised build, which keeps both warnings, does not); AddressSanitizer
  # itself reports a real mismatch of allocation and release at run time.
  add_compile_options(-O1 -Wno-maybe-uninitialized $<$<COMPILE_LANGUAGE:CXX>:-Wno-mismatched-new-delete>)
  add_link_options(-fsanitize=address,undefined)
  # Added to each executable (tickstone_test and the program itself): see the file.
  set(TICKSTONE_SANITIZER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/keep_libraries_loaded.c)
endif()

if(TICKSTONE_FUZZ)
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(TICKSTONE_BENCHMARKS OFF)
  # libstdc++ 12 hides std::expected unless __cpp_concepts says 202002L, which
  # clang 16 implements but does not yet announce.
  add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
endif()

# The Windows units build alone: only what needs nothing but Win32 and the
# standard library (and the header-only forms of fmt and spdlog).
option(TICKSTONE_WINDOWS_UNITS "Build only the units that need nothing but Win32 and the standard library" OFF)

if(NOT TICKSTONE_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(CMAKE_CROSSCOMPILING)
  set(TICKSTONE_BENCHMARKS OFF)
elseif(TICKSTONE_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

if(TICKSTONE_WINDOWS_UNITS)
  # Debian ships fmt and spdlog for the build machine only; both also work as
  # header-only libraries, which is how the cross build uses them. SDL2's
  # headers serve the compile check of the Windows sources, with a Windows
  # build configuration of our own in place of Debian's. The folder holds
  # links to exactly those header trees, so no other host header leaks into
  # a Windows build.
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_headers})
  foreach(tree fmt spdlog SDL2)
    if(NOT EXISTS ${host_headers}/${tree})
      file(CREATE_LINK /usr/include/${tree} ${host_headers}/${tree} SYMBOLIC)
    endif()
  endforeach()
  add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
  target_include_directories(fmt::fmt SYSTEM INTERFACE ${host_headers})
  target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
  add_library(spdlog::spdlog INTERFACE IMPORTED GLOBAL)
  target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)
  add_library(SDL2::SDL2 INTERFACE IMPORTED GLOBAL)
  target_include_directories(SDL2::SDL2 SYSTEM INTERFACE ${PROJECT_SOURCE_DIR}/cmake/windows-config ${host_headers}/SDL2)
  set(fmt_FOUND TRUE)
  set(spdlog_FOUND TRUE)
endif()

# tickstone_test(NAME SOURCES src... LIBS lib... [ENVIRONMENT VAR=value...] [SERIAL])
# One GoogleTest executable per module; CTest sees every test case of it.
# SERIAL runs each case alone: tests that read back what an X11 window shows
# need it, since windows of parallel tests would cover each other on the one
# virtual display.
function(tickstone_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  if(TICKSTONE_FUZZ)
    return()
  endif()
  # Tests that read back X11 windows have no Windows counterpart yet; a
  # Windows build of the program leaves them out.
  if(WIN32 AND "tickstone_x11_capture" IN_LIST ARG_LIBS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES} ${TICKSTONE_SANITIZER_SOURCES})
  # tickstone_test_main (platform/) runs the program's child modes before the
  # tests: a test program that rasterises starts itself as the rasteriser.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tickstone_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE TICKSTONE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(props "")
  if(ARG_ENVIRONMENT)
    # gtest_discover_tests flattens list-valued test properties, so a second
    # ENVIRONMENT entry would read as a property name. The variables are set
    # by the command that starts the test instead (before Wine, where one is used).
    set(launcher ${CMAKE_COMMAND} -E env ${ARG_ENVIRONMENT})
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      list(APPEND launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${launcher})
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# tickstone_benchmark(NAME SOURCES src... LIBS lib...): built with the project, never run as a test.
function(tickstone_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TICKSTONE_BENCHMARKS OR TICKSTONE_SANITIZE)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tickstone_bench_main benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE TICKSTONE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# tickstone_fuzzer(NAME SOURCES src... LIBS lib...): a libFuzzer target, only in a TICKSTONE_FUZZ build.
function(tickstone_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TICKSTONE_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

// The launch: the mode for a command line, the preview host, and the runs
// that end before any window. On Windows the command lines go through
// CommandLineToArgvW, in this process and in a probe program started the way
// a screen-saver host starts the screen saver.

#include "launch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tickstone/log/log.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <thread>

#include "tickstone/platform/utf16.h"
#endif

namespace tickstone::windows {
namespace {

using log::Level;

// An error from launch carries the exit code for the process, here 1, and the reason is found in
// the log. The comparison takes the whole list of error records, so a second error record would
// fail the test too.
TEST(Launch, PreviewWithoutAHandleEndsWithExitCodeOne) {
  log::Capture capture;
  const std::vector<std::string> arguments = {"tickstone.scr", "/p"};
  const auto launched = launch(arguments);
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error(), 1);
  EXPECT_EQ(capture.messages("tickstone_windows", Level::Error),
            std::vector<std::string>{"Preview mode requires window handle"});
}

TEST(Launch, OtherCommandLinesGoOnWithTheirModeAndArguments) {
  struct Row {
    std::vector<std::string> arguments;
    RunMode mode;
  };
  // The first row has no arguments at all, not even a program name. In the last row the mode is
  // FaceFile although the text names no real face, so launch leaves a missing file for a later
  // step to find.
  const Row rows[] = {
      {{}, RunMode::BuiltinFullScreen},
      {{"tickstone.scr"}, RunMode::BuiltinFullScreen},
      {{"tickstone.scr", "/s"}, RunMode::BuiltinFullScreen},
      {{"tickstone.scr", "/c:1234"}, RunMode::Settings},
      {{"tickstone.scr", "/p", "1"}, RunMode::Preview},
      {{"tickstone.scr", "no such face.svg"}, RunMode::FaceFile},
  };
  for (const Row& row : rows) {
    // The capture is made anew for each row, so the check for an empty log speaks of this row's
    // launch alone.
    log::Capture capture;
    const auto launched = launch(row.arguments);
    ASSERT_TRUE(launched.has_value()) << row.arguments.size();
    EXPECT_EQ(launched->mode, row.mode) << row.arguments.size();
    const std::vector<std::string> args(launched->args.begin(), launched->args.end());
    // The program name is not among the arguments that launch hands on: "/p", "1" remain of the
    // row with three entries. The empty row needs a case of its own, because begin() + 1 is
    // undefined on an empty vector.
    const std::vector<std::string> expected =
        row.arguments.empty() ? std::vector<std::string>{}
                              : std::vector<std::string>(row.arguments.begin() + 1, row.arguments.end());
    EXPECT_EQ(args, expected);
    EXPECT_TRUE(capture.messages("tickstone_windows", Level::Trace).empty());
  }
}

TEST(PreviewHost, TextsThatNameNoWindowAreLoggedAsTyped) {
  // Among these are a negative number, a sign without digits, a digit string with a letter after
  // it, zero between spaces, and 23 nines, which exceed 64 bits. The log line must repeat the text
  // untrimmed, so " 0 " keeps both its spaces there.
  for (const std::string text : {"-5", "+", "12a", "", " 0 ", "99999999999999999999999"}) {
    log::Capture capture;
    EXPECT_FALSE(find_preview_host(text).has_value()) << text;
    EXPECT_EQ(capture.messages("tickstone_windows", Level::Error),
              std::vector<std::string>{"Invalid preview window handle: " + text});
  }
}

#ifdef _WIN32

std::string utf8(const wchar_t* text) {
  // wchar_t has 16 bits on Windows, so the text can be viewed as UTF-16 units. The view finds its
  // length by the terminating null, so the pointer must not be null.
  return platform::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
}

// The arguments as the program sees them for a whole command line.
std::vector<std::string> split_command_line(const std::wstring& command_line) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8(wide[i]));
  // CommandLineToArgvW puts the pointers and the strings in one block, so a single LocalFree
  // releases them all. It must come after the loop, which has copied each string by then.
  LocalFree(wide);
  return arguments;
}

TEST(CommandLine, ThroughCommandLineToArgvWToTheMode) {
  struct Row {
    std::wstring command_line;
    RunMode mode;
    std::vector<std::string> args;
  };
  // Quotes decide where an argument ends. In /P " 42 " the spaces stay in the argument, while the
  // unquoted face path falls into three pieces and gives BuiltinFullScreen, although the last
  // piece ends in .svg. The expected arguments are UTF-8: U+00E4 becomes the bytes C3 A4.
  const Row rows[] = {
      {L"tickstone.scr", RunMode::BuiltinFullScreen, {}},
      {L"tickstone.scr /s", RunMode::BuiltinFullScreen, {"/s"}},
      {L"tickstone.scr /S", RunMode::BuiltinFullScreen, {"/S"}},
      {L"tickstone.scr -s", RunMode::BuiltinFullScreen, {"-s"}},
      {L"tickstone.scr /s:123", RunMode::BuiltinFullScreen, {"/s:123"}},
      {L"tickstone.scr /c", RunMode::Settings, {"/c"}},
      {L"tickstone.scr /c:1234", RunMode::Settings, {"/c:1234"}},
      {L"tickstone.scr /p 1234", RunMode::Preview, {"/p", "1234"}},
      {L"tickstone.scr /P \" 42 \"", RunMode::Preview, {"/P", " 42 "}},
      {L"tickstone.scr /p", RunMode::Preview, {"/p"}},
      {L"\"C:\\Program Files\\Tickstone\\tickstone.scr\" /s", RunMode::BuiltinFullScreen, {"/s"}},
      {L"\"C:\\Program Files\\Tickstone\\tickstone.scr\" \"C:\\My Faces\\big clock.svg\"", RunMode::FaceFile,
       {"C:\\My Faces\\big clock.svg"}},
      {L"tickstone.scr C:\\My Faces\\big clock.svg", RunMode::BuiltinFullScreen,
       {"C:\\My", "Faces\\big", "clock.svg"}},
      {L"tickstone.scr \"C:\\Uhren\\Zifferbl\u00e4tter\\gro\u00df.svg\"", RunMode::FaceFile,
       {"C:\\Uhren\\Zifferbl\xC3\xA4tter\\gro\xC3\x9F.svg"}},
  };
  for (const Row& row : rows) {
    const std::vector<std::string> arguments = split_command_line(row.command_line);
    // subspan(1) drops the program name and is undefined on an empty span, so the test has to stop
    // here if the split gave nothing.
    ASSERT_FALSE(arguments.empty());
    const std::span<const std::string> args = std::span<const std::string>(arguments).subspan(1);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end()), row.args) << utf8(row.command_line.c_str());
    // The predicate answers false whatever it is asked, so the mode follows from the arguments
    // alone and not from the files of the machine that runs the test.
    EXPECT_EQ(choose_mode(args, [](const std::string&) { return false; }), row.mode)
        << utf8(row.command_line.c_str());
  }
}

// Each test case runs in a process of its own, which starts without an
// awareness of its own on Windows. Wine 8 starts every process per-monitor
// aware (version 1) and refuses any change, so there this shows only that the
// declaration is harmless; Windows 10 1703 and later end at version 2.
TEST(Launch, TheClockModesArePerMonitorDpiAware) {
  const std::vector<std::string> arguments = {"tickstone.scr", "/s"};
  // The launch is made for its side effect on the process, so it has to come before the awareness
  // is read.
  ASSERT_TRUE(launch(arguments).has_value());
  const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(context), DPI_AWARENESS_PER_MONITOR_AWARE);
  // The awareness value above is the same for versions 1 and 2, so only comparing the contexts
  // tells them apart. A system that does not know version 2 skips this check.
  if (IsValidDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    EXPECT_TRUE(AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
  }
}

// A host's window, as the screen-saver settings page has one.
struct HostWindow {
  HWND handle = nullptr;
  HostWindow() {
    WNDCLASSW klass{};
    klass.lpfnWndProc = DefWindowProcW;
    klass.hInstance = GetModuleHandleW(nullptr);
    klass.lpszClassName = L"TickstoneLaunchTestHost";
    // The class stays registered after the window has gone. A second HostWindow in the same
    // process gets a failure here, which does no harm: CreateWindowExW finds the class from the
    // first time.
    RegisterClassW(&klass);
    handle = CreateWindowExW(0, klass.lpszClassName, L"Preview host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                             nullptr, nullptr, klass.hInstance, nullptr);
  }
  // The destructor destroys the window, so a copy would destroy the same handle a second time.
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  // Windows lets only the thread that created a window destroy it, so a HostWindow must end on the
  // thread it began on.
  ~HostWindow() { DestroyWindow(handle); }
  [[nodiscard]] std::string number() const { return std::to_string(reinterpret_cast<std::uintptr_t>(handle)); }
  // A client rectangle starts at 0, 0, so right and bottom are its width and height. They come out
  // smaller than the 300 by 200 asked for, which includes the frame and the title bar.
  [[nodiscard]] std::string client_size() const {
    RECT rect{};
    GetClientRect(handle, &rect);
    return std::to_string(rect.right) + "x" + std::to_string(rect.bottom);
  }
};

TEST(PreviewHost, AWindowsHandleGivesItsClientArea) {
  const HostWindow host;
  ASSERT_NE(host.handle, nullptr);
  // The same handle in three spellings: plain, between spaces and with a plus sign. Each must lead
  // to the same window.
  const std::vector<std::string> texts = {host.number(), std::string(" ").append(host.number()).append(" "),
                                          std::string("+").append(host.number())};
  for (const std::string& text : texts) {
    log::Capture capture;
    const auto found = find_preview_host(text);
    ASSERT_TRUE(found.has_value()) << text;
    EXPECT_EQ(found->handle, reinterpret_cast<std::uintptr_t>(host.handle));
    RECT rect{};
    GetClientRect(host.handle, &rect);
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(found->rect, (platform::ClientRect{0, 0, rect.right, rect.bottom}));
    EXPECT_TRUE(capture.messages("tickstone_windows", Level::Trace).empty());
  }
}

// An exit code of 0xFFFFFFFF stands for a probe that could not be started. The texts of a finished
// run have had their carriage returns removed, so they compare with plain "\n".
struct ProbeRun {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};

// Reads a pipe to its end on a thread of its own, so that neither pipe fills.
std::string drain(HANDLE pipe) {
  // The loop ends when ReadFile fails, which happens once every write end of the pipe is closed
  // and the rest has been read.
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  return text;
}

// Starts the probe with a command line tail, its standard output and error on
// pipes, and waits for it, pumping this thread's messages meanwhile (the
// probe asks about a window of this thread).
ProbeRun run_probe(const std::wstring& tail, DWORD creation_flags = 0) {
  ProbeRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    run.exit_code = 0xFFFFFFFF;
    return run;
  }
  // The security attributes make both ends of each pipe inheritable. The read ends are taken out
  // again, so that the probe inherits only the ends it writes to.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  const std::u16string probe = *platform::utf8_to_utf16(TICKSTONE_LAUNCH_PROBE);
  // With no application name given, CreateProcessW takes the program from the start of the command
  // line, so the path is quoted in case it holds spaces. The string is not const because
  // CreateProcessW may write into its buffer.
  std::wstring command_line = L"\"" + std::wstring(probe.begin(), probe.end()) + L"\" " + tail;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, creation_flags, nullptr,
                                      nullptr, &startup, &process);
  // This process must give up its own write ends before reading. While one of them stays open the
  // pipe has no end, and drain and the joins below would wait for ever.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (!started) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    run.exit_code = 0xFFFFFFFF;
    run.err = "CreateProcessW failed: " + std::to_string(GetLastError());
    return run;
  }
  std::string err;
  std::thread err_reader([&] { err = drain(err_read); });
  std::string out;
  std::thread out_reader([&] { out = drain(out_read); });
  // With one handle, WAIT_OBJECT_0 + 1 means that messages have arrived, and WAIT_OBJECT_0 that
  // the probe has ended, which leaves the loop. The inner loop empties the queue, since the wait
  // does not wake again for messages it has already reported.
  while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  // The threads write to out and err by reference, so both must be joined before the strings are
  // read or go out of scope.
  out_reader.join();
  err_reader.join();
  GetExitCodeProcess(process.hProcess, &run.exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(out_read);
  CloseHandle(err_read);
  // Text-mode streams end their lines with CR LF.
  std::erase(out, '\r');
  std::erase(err, '\r');
  run.out = out;
  run.err = err;
  return run;
}

// The last line of standard error without its time stamp: "LEVEL target: message".
std::string last_record(const std::string& err) {
  std::string text = err;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // For "a\n12:00 ERROR x: y\n" the trailing line end has gone by now, the last line starts at 2,
  // and the cut after its first space leaves "ERROR x: y". The time stamp must therefore hold no
  // space itself. A line without a space comes back whole.
  const size_t line_start = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  const std::string line = text.substr(line_start);
  const size_t after_time = line.find(' ');
  return after_time == std::string::npos ? line : line.substr(after_time + 1);
}

TEST(Probe, CommandLinesGiveTheModeOrTheExitCode) {
  const HostWindow host;
  ASSERT_NE(host.handle, nullptr);
  const std::string number = host.number();
  const std::wstring handle(number.begin(), number.end());
  const std::string found = " host " + host.number() + " " + host.client_size();
  struct Row {
    std::wstring tail;
    DWORD exit_code;
    std::string out;
    std::string record;  // the last record on standard error, if any
  };
  // A missing handle ends the probe with exit code 1 and no output, whereas a handle that names no
  // window is logged and the run goes on with exit code 0 and "no host".
  const Row rows[] = {
      {L"", 0, "BuiltinFullScreen\n", ""},
      {L"/s", 0, "BuiltinFullScreen|/s\n", ""},
      {L"/S", 0, "BuiltinFullScreen|/S\n", ""},
      {L"-s", 0, "BuiltinFullScreen|-s\n", ""},
      {L"/s:123", 0, "BuiltinFullScreen|/s:123\n", ""},
      {L"/c", 0, "Settings|/c\n", ""},
      {L"/c:1234", 0, "Settings|/c:1234\n", ""},
      {L"/p", 1, "", "ERROR tickstone_windows: Preview mode requires window handle"},
      {L"-P", 1, "", "ERROR tickstone_windows: Preview mode requires window handle"},
      {L"/p " + handle, 0, "Preview|/p|" + host.number() + found + "\n", ""},
      {L"/p \" " + handle + L" \"", 0, std::string("Preview|/p| ").append(number).append(" ").append(found).append("\n"), ""},
      {L"/p 123", 0, "Preview|/p|123 no host\n", "ERROR tickstone_windows: Invalid preview window handle: 123"},
      {L"/p -5", 0, "Preview|/p|-5 no host\n", "ERROR tickstone_windows: Invalid preview window handle: -5"},
      {L"/p 12a", 0, "Preview|/p|12a no host\n", "ERROR tickstone_windows: Invalid preview window handle: 12a"},
      {L"\"C:\\My Faces\\big clock.svg\" /s", 0, "FaceFile|C:\\My Faces\\big clock.svg|/s\n", ""},
      {L"\"C:\\Uhren\\Zifferbl\u00e4tter\\gro\u00df.svg\"", 0, "FaceFile|C:\\Uhren\\Zifferbl\xC3\xA4tter\\gro\xC3\x9F.svg\n",
       ""},
  };
  for (const Row& row : rows) {
    const std::string tail = utf8(row.tail.c_str());
    const ProbeRun run = run_probe(row.tail);
    EXPECT_EQ(run.exit_code, row.exit_code) << tail << "\n" << run.err;
    EXPECT_EQ(run.out, row.out) << tail;
    // Standard error is compared only for rows that name a record; for the others both sides are
    // empty.
    EXPECT_EQ(row.record.empty() ? std::string() : last_record(run.err), row.record) << tail << "\n" << run.err;
  }
}

TEST(Probe, WithoutAConsoleToAttachToLoggingStillReachesStandardError) {
  // Wine has no parent console for any of these; the launch goes on and the
  // records reach the standard error the starter handed over.
  for (const DWORD flags : {DWORD{0}, DWORD{CREATE_NO_WINDOW}, DWORD{DETACHED_PROCESS}, DWORD{CREATE_NEW_CONSOLE}}) {
    // Each flag is tried on both paths: "/p" ends within the launch, and "/p 7" logs its error and
    // goes on to print its mode.
    const ProbeRun failing = run_probe(L"/p", flags);
    EXPECT_EQ(failing.exit_code, 1u) << flags;
    EXPECT_EQ(last_record(failing.err), "ERROR tickstone_windows: Preview mode requires window handle") << flags;
    const ProbeRun going_on = run_probe(L"/p 7", flags);
    EXPECT_EQ(going_on.exit_code, 0u) << flags;
    EXPECT_EQ(going_on.out, "Preview|/p|7 no host\n") << flags;
    EXPECT_EQ(last_record(going_on.err), "ERROR tickstone_windows: Invalid preview window handle: 7") << flags;
  }
}

TEST(Probe, ALogFileNamedOutsideTheAnsiCodePageGetsTheRecords) {
  // "Ζωή 時計.log" in the temporary folder: Greek and CJK letters, none of
  // them in code page 1252, which narrow names take on Wine.
  wchar_t folder[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring path = std::wstring(folder) + L"\u0396\u03c9\u03ae \u6642\u8a08.log";
  // The probe is started with no environment block of its own and so inherits this process's
  // variables. The name must be set before the run, and it is removed afterwards so that later
  // probes log to standard error again.
  ASSERT_TRUE(SetEnvironmentVariableW(L"TICKSTONE_LOG_FILE", path.c_str()));
  const ProbeRun run = run_probe(L"/p");
  SetEnvironmentVariableW(L"TICKSTONE_LOG_FILE", nullptr);
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.err, "");
  // OPEN_EXISTING makes this fail unless the probe created a file under exactly this wide name.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[512];
  DWORD read = 0;
  ReadFile(file, buffer, sizeof buffer, &read, nullptr);
  // The file was opened without sharing deletion, so the handle has to be closed before
  // DeleteFileW can succeed.
  CloseHandle(file);
  DeleteFileW(path.c_str());
  EXPECT_EQ(last_record(std::string(buffer, read)), "ERROR tickstone_windows: Preview mode requires window handle");
}

#endif

}  // namespace
}  // namespace tickstone::windows

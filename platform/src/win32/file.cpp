// Files through the Win32 API, named by UTF-16 paths.

#include "win32/windows_api.h"

#include <algorithm>
#include <optional>

#include "file_common.h"
#include "tickstone/platform/file.h"
#include "tickstone/platform/utf16.h"
#include "win32/system_error.h"

namespace tickstone::platform {
namespace {

// Other processes may read, write, rename or delete the file while it is
// open, as they may on Linux (a log can be followed or rotated).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Why a write to a pipe fails where it would wait.
constexpr const char* kPipeFull = "the pipe is full: its reader does not keep up";
// ReadFile and WriteFile count in DWORDs.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

FileError system_failure(DWORD code) {
  const FileProblem problem =
      code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? FileProblem::NotFound : FileProblem::Other;
  return {problem, system_error(code).message};
}

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A handle closed with its scope.
class ScopedHandle {
public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  [[nodiscard]] HANDLE get() const { return handle_; }

private:
  HANDLE handle_;
};

// Opening a folder without FILE_FLAG_BACKUP_SEMANTICS fails with "Access is
// denied", which would hide what the path names.
bool names_a_directory(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// What the handle names when it is not a file on a disk (nothing for one):
// console and serial devices and NUL are character devices, sockets count
// as pipes, and an empty text stands for a type the system does not tell.
std::optional<std::string_view> other_kind(HANDLE file) {
  switch (GetFileType(file)) {
    case FILE_TYPE_DISK: return std::nullopt;
    case FILE_TYPE_CHAR: return kCharacterDeviceKind;
    case FILE_TYPE_PIPE: return kNamedPipeKind;
    default: return std::string_view();
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> path_from_utf8(std::string_view text) {
  // A narrow path would be read in the ANSI code page, which holds only a
  // few hundred of Unicode's characters.
  const auto units = utf8_to_utf16(text);
  if (!units) return std::unexpected(std::string("the path is not valid UTF-8"));
  return std::filesystem::path(std::wstring(units->begin(), units->end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::wstring& units = path.native();
  return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  if (names_a_directory(path)) return std::unexpected(not_a_regular_file(kDirectoryKind));
  // Opening never waits: a pipe whose instances are all busy fails at once
  // (ERROR_PIPE_BUSY), and a device is refused by its type before a read.
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::unexpected(system_failure(GetLastError()));
  if (const auto kind = other_kind(file.get())) return std::unexpected(not_a_regular_file(*kind));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return std::unexpected(system_failure(GetLastError()));
  const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
  if (bytes > max_bytes) return std::unexpected(too_large(bytes, max_bytes));
  return read_up_to_limit(bytes, max_bytes, [handle = file.get()](char* buffer, std::size_t count)
                              -> std::expected<std::size_t, FileError> {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(std::min(count, kMaxChunk)), &got, nullptr)) {
      return std::unexpected(system_failure(GetLastError()));
    }
    return got;
  });
}

std::expected<OutputFile, FileError> OutputFile::create(const std::filesystem::path& path) {
  if (names_a_directory(path)) return std::unexpected(cannot_write_to(kDirectoryKind));
  // CREATE_ALWAYS truncates a file that exists; devices such as NUL open as they are.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(system_failure(GetLastError()));
  // A write to a pipe waits until the reader has taken it all. In the
  // non-blocking mode a write takes what fits in the pipe's buffer and
  // returns at once, as a write with O_NONBLOCK does on Linux. Only the
  // wait mode matters here; the read mode is the one every pipe allows.
  if (GetFileType(file) == FILE_TYPE_PIPE) {
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (!SetNamedPipeHandleState(file, &mode, nullptr, nullptr)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      return std::unexpected(system_failure(error));
    }
  }
  return OutputFile(reinterpret_cast<Handle>(file));
}

std::expected<void, FileError> OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kMaxChunk));
    if (!WriteFile(native(handle_), bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(system_failure(GetLastError()));
    }
    // Only a pipe in the non-blocking mode takes nothing and succeeds: its
    // buffer is full. The system has no error of its own for that.
    if (written == 0) return std::unexpected(FileError{FileProblem::Other, kPipeFull});
    bytes.remove_prefix(written);
  }
  return {};
}

std::expected<void, FileError> OutputFile::sync() {
  // Devices such as NUL have no buffers to flush, and flushing a pipe waits
  // until its reader has taken everything.
  if (GetFileType(native(handle_)) != FILE_TYPE_DISK) return {};
  if (FlushFileBuffers(native(handle_))) return {};
  return std::unexpected(system_failure(GetLastError()));
}

void OutputFile::close() noexcept {
  if (handle_ != kNoFileHandle) CloseHandle(native(handle_));
  handle_ = kNoFileHandle;
}

// Windows has no signal for a closed pipe: the write fails with ERROR_NO_DATA.
void survive_closed_pipes() {}

}  // namespace tickstone::platform

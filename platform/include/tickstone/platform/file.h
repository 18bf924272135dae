#pragma once

// Files named by UTF-8 texts, opened the same careful way on every system.
//
// Every file the program opens goes through here. Windows names files in
// UTF-16 and reads a narrow path in the ANSI code page, so a name such as
// "Zifferblätter\groß.svg" or "時計.svg" must be converted, never passed on
// as bytes; elsewhere a path's bytes are the name.
//
// Reading takes a regular file only, whole and up to a limit: a directory, a
// named pipe, a device or a socket is refused by what it is before anything
// is read, and opening never waits (a named pipe without a writer would keep
// open() waiting for ever, a device can yield bytes without end). Writing
// creates or truncates the file and never waits for a reader either.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tickstone::platform {

// The path a UTF-8 text names. Fails only on Windows, for a text that is not
// valid UTF-8 ("the path is not valid UTF-8").
[[nodiscard]] std::expected<std::filesystem::path, std::string> path_from_utf8(std::string_view text);

// The path as UTF-8 text, for messages (on Windows an unpaired surrogate
// becomes U+FFFD).
[[nodiscard]] std::string path_to_utf8(const std::filesystem::path& path);

enum class FileProblem : std::uint8_t {
  NotFound,        // nothing by that name, or a folder on the way is missing
  NotRegularFile,  // a directory, a named pipe, a device or a socket
  TooLarge,        // more bytes than the reader takes
  Other,           // any other refusal of the system: access, I/O, a full disk
};

struct FileError {
  FileProblem problem = FileProblem::Other;
  // What was found, without the path: the system's own text ("No such file
  // or directory"), "the path names a directory, not a regular file", or
  // "the file holds 107374182400 bytes, more than the limit of 8388608 bytes".
  std::string message;

  friend bool operator==(const FileError&, const FileError&) = default;
};

// The whole content of a regular file of at most `max_bytes` bytes. A file
// that grows past the limit while it is read is refused too.
[[nodiscard]] std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path,
                                                                      std::uint64_t max_bytes);

// A file open for writing. Move-only; the destructor closes it.
class OutputFile {
public:
  // Creates the file, or truncates it to empty when it exists. The path may
  // also name a named pipe or a character device (/dev/null, a terminal),
  // which output may be sent to on purpose: a pipe that no process reads
  // fails at once instead of waiting for a reader ("the path names a named
  // pipe (FIFO) that no process reads"), and later writes that would wait
  // for a slow reader fail instead ("Resource temporarily unavailable" on
  // Linux, "the pipe is full: its reader does not keep up" on Windows). A
  // directory and a block device are refused ("the path names a directory").
  [[nodiscard]] static std::expected<OutputFile, FileError> create(const std::filesystem::path& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes every byte, or fails with the system's reason; after a failure
  // part of the bytes may have been written.
  [[nodiscard]] std::expected<void, FileError> write(std::string_view bytes);

  // Asks the system to put what was written on the disk (fsync,
  // FlushFileBuffers). Devices and pipes have nothing to put there.
  [[nodiscard]] std::expected<void, FileError> sync();

private:
  // A file descriptor on Linux, a HANDLE on Windows.
  using Handle = std::intptr_t;
  explicit OutputFile(Handle handle) : handle_(handle) {}
  void close() noexcept;

  Handle handle_;
};

// Makes a write to a pipe whose reader has gone fail with an error instead of
// ending the process (Linux raises SIGPIPE, whose default ends it; this sets
// it to be ignored, process-wide). Nothing to do on Windows.
void survive_closed_pipes();

}  // namespace tickstone::platform

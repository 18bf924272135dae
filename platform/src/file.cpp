// What the file services of both systems share: the wording of their
// refusals, the reading up to a limit and the ownership of an output file's
// handle.

#include "file_common.h"

#include <algorithm>
#include <utility>

namespace tickstone::platform {

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoFileHandle)) {}

// The handle held so far is closed before it is overwritten, or it would leak. The self-check
// keeps a self-move from closing the handle it should keep.
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoFileHandle);
  }
  return *this;
}

OutputFile::~OutputFile() { close(); }

FileError not_a_regular_file(std::string_view kind) {
  if (kind.empty()) return {FileProblem::NotRegularFile, "the path does not name a regular file"};
  return {FileProblem::NotRegularFile, "the path names " + std::string(kind) + ", not a regular file"};
}

FileError too_large(std::uint64_t size, std::uint64_t max_bytes) {
  return {FileProblem::TooLarge, "the file holds " + std::to_string(size) + " bytes, more than the limit of " +
                                     std::to_string(max_bytes) + " bytes"};
}

// For a file found too large while being read: reading stops there, so its full size is not known
// and the message gives the limit alone.
FileError more_than(std::uint64_t max_bytes) {
  return {FileProblem::TooLarge, "the file holds more than the limit of " + std::to_string(max_bytes) + " bytes"};
}

FileError cannot_write_to(std::string_view kind) {
  return {FileProblem::NotRegularFile, "the path names " + std::string(kind)};
}

FileError pipe_without_reader() {
  return {FileProblem::NotRegularFile, "the path names " + std::string(kNamedPipeKind) + " that no process reads"};
}

std::expected<std::string, FileError> read_up_to_limit(std::uint64_t size, std::uint64_t max_bytes,
                                                       const ReadChunk& read) {
  // The one byte beyond the expected size leaves room for the read that finds the end: a file of
  // 100 bytes gets 101, and no growth is needed.
  std::string content(static_cast<std::size_t>(std::min(size, max_bytes) + 1), '\0');
  std::size_t filled = 0;
  while (true) {
    // With a limit of 10 the buffer never exceeds 11 bytes: an eleventh byte proves the file too
    // large, while exactly 10 pass.
    if (filled > max_bytes) return std::unexpected(more_than(max_bytes));
    if (filled == content.size()) {
      // A full buffer must grow before the next read, since a request for 0 bytes would look like
      // the end. A size given as 0 starts with 1 byte, then grows to 65536 or to the limit plus
      // one, if that is less.
      const std::uint64_t grown = std::max<std::uint64_t>(2 * std::uint64_t{filled}, 64 * 1024);
      content.resize(static_cast<std::size_t>(std::min(grown, max_bytes + 1)));
    }
    const auto got = read(content.data() + filled, content.size() - filled);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  // Cuts off the unused tail, also when the file turned out shorter than the given size.
  content.resize(filled);
  return content;
}

}  // namespace tickstone::platform

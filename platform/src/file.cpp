// What the file services of both systems share: the wording of their
// refusals and the ownership of an output file's handle.

#include "file_errors.h"

#include <utility>

namespace tickstone::platform {

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoFileHandle)) {}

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

FileError more_than(std::uint64_t max_bytes) {
  return {FileProblem::TooLarge, "the file holds more than the limit of " + std::to_string(max_bytes) + " bytes"};
}

FileError cannot_write_to(std::string_view kind) {
  return {FileProblem::NotRegularFile, "the path names " + std::string(kind)};
}

FileError pipe_without_reader() {
  return {FileProblem::NotRegularFile, "the path names " + std::string(kNamedPipeKind) + " that no process reads"};
}

}  // namespace tickstone::platform

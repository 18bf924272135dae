#pragma once

// Files that are not regular files, made where the registry file should be,
// with the reason the store gives for each. A FIFO would block a plain open()
// until a writer came; a device would be read without end; a socket cannot
// be opened at all.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tickstone::platform::testing {

struct SpecialFile {
  std::string_view what;
  void (*make)(const std::filesystem::path& path);
  std::string_view reason;
};

inline std::vector<SpecialFile> special_files() {
  return {
      {"FIFO", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "Is a FIFO, not a regular file"},
      {"link to /dev/zero",
       [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); },
       "Is a character device, not a regular file"},
      {"socket",
       [](const std::filesystem::path& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       "Is a socket, not a regular file"},
  };
}

}  // namespace tickstone::platform::testing

#pragma once

// Puts a window of ours inside a window of another program (the screen-saver
// settings page's preview area): a child without frame or title bar, at the
// host's top left corner, width by height pixels; and watches the host's
// size, which Windows never tells the child.

#include <cstdint>
#include <expected>
#include <optional>

#include "win32/windows_api.h"

#include "tickstone/platform/system_error.h"

namespace tickstone::platform {

[[nodiscard]] std::expected<void, SystemError> adopt_into_host(HWND own, HWND host, std::uint32_t width,
                                                               std::uint32_t height);

struct ClientSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ClientSize&, const ClientSize&) = default;
};

// The host's client size as last seen. A resized parent sends its children
// no message, so the child asks: once per pass of its event loop, which wakes
// at least once per clock tick.
class HostSize {
public:
  HostSize(HWND host, ClientSize seen) : host_(host), seen_(seen) {}

  // The host's client size (each side at least 1, as the preview starts)
  // when it differs from the size last seen; nothing when it is the same or
  // the host is gone (the caller learns that from IsWindow).
  [[nodiscard]] std::optional<ClientSize> changed();

private:
  HWND host_;
  ClientSize seen_;
};

}  // namespace tickstone::platform

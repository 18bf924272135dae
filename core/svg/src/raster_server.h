#pragma once

// The rasteriser's server: librsvg at work on the client's requests
// (messages.h), holding the client's parsed drawings by number. It runs in
// a child process of its own for faces (the child mode kRasterServerMode), or
// in this process for the program's own art and in the fuzz builds. It never
// logs and never opens a file: everything comes with the request.

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "drawing.h"
#include "protocol.h"
#include "tickstone/platform/child_mode.h"

namespace tickstone::svg::detail {

inline constexpr std::string_view kRasterServerMode = "raster";

class RasterServer {
public:
  // Reads one request and answers it. False when the input has ended or
  // does not read as a request, or the answer could not be written.
  [[nodiscard]] bool serve(Source& in, Sink& out);

private:
  std::unordered_map<std::uint32_t, Drawing> drawings_;
  std::uint32_t next_tree_ = 1;
};

// The child mode's body: serves the parent until it closes the channel.
int run_raster_server(platform::ParentChannel& parent);

}  // namespace tickstone::svg::detail

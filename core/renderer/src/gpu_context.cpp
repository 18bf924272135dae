#include "tickstone/renderer/gpu_context.h"

#include <spdlog/fmt/fmt.h>

#include "tickstone/log/log.h"
#include "tickstone/platform/address_space.h"
#include "tickstone/platform/allocator.h"

namespace tickstone::renderer {
namespace {

const tickstone::log::Target kLog("tickstone_core::renderer::svg::renderer");

// The address space the program needs to start its GPU and draw its first
// frames. Below it Mesa's Vulkan driver crashes in device creation, or Dawn
// in the first upload of the background, instead of reporting the failed
// mapping. Measured with the built-in face on the software GPU, most runs
// crashed at 1000 MiB at 1920x1080 and all at 1100 MiB at 3840x2160; every
// run drew from 1050 and 1200 MiB on. 1.5 GiB, over a quarter more than the
// larger screen needed, leaves room for other drivers and faces.
constexpr std::uint64_t kNeededAddressSpace = std::uint64_t{1536} << 20;

template <typename T>
std::span<const T> listed(const T* items, size_t count) {
  return items == nullptr ? std::span<const T>() : std::span<const T>(items, count);
}

}  // namespace

ClearColor clear_color(std::optional<settings::Rgb> background) {
  if (!background) return ClearColor{0.0, 0.0, 0.0, 1.0};
  return ClearColor{background->r / 255.0, background->g / 255.0, background->b / 255.0, 1.0};
}

bool is_srgb(WGPUTextureFormat format) {
  switch (format) {
    case WGPUTextureFormat_RGBA8UnormSrgb:
    case WGPUTextureFormat_BGRA8UnormSrgb:
    case WGPUTextureFormat_BC1RGBAUnormSrgb:
    case WGPUTextureFormat_BC2RGBAUnormSrgb:
    case WGPUTextureFormat_BC3RGBAUnormSrgb:
    case WGPUTextureFormat_BC7RGBAUnormSrgb:
    case WGPUTextureFormat_ETC2RGB8UnormSrgb:
    case WGPUTextureFormat_ETC2RGB8A1UnormSrgb:
    case WGPUTextureFormat_ETC2RGBA8UnormSrgb:
      return true;
    default:
      // The ASTC sRGB formats are the odd values from 0x45 to 0x5F.
      return format >= 0x45 && format <= 0x5F && (format & 1) == 1;
  }
}

std::expected<SurfaceChoice, view::ViewError> choose_surface_settings(
    std::span<const WGPUTextureFormat> formats, std::span<const WGPUPresentMode> present_modes,
    std::span<const WGPUCompositeAlphaMode> alpha_modes) {
  if (formats.empty()) return std::unexpected(view::ViewError::no_gpu("The window surface offers no texture format"));
  if (present_modes.empty()) {
    return std::unexpected(view::ViewError::no_gpu("The window surface offers no present mode"));
  }
  if (alpha_modes.empty()) return std::unexpected(view::ViewError::no_gpu("The window surface offers no alpha mode"));
  WGPUTextureFormat format = formats.front();
  for (WGPUTextureFormat candidate : formats) {
    if (!is_srgb(candidate)) {
      format = candidate;
      break;
    }
  }
  return SurfaceChoice{format, present_modes.front(), alpha_modes.front()};
}

std::optional<gpu::Texture> WindowSurface::acquire() {
  WGPUSurfaceTexture frame{};
  wgpuSurfaceGetCurrentTexture(surface.get(), &frame);
  gpu::Texture texture = gpu::Texture::adopt(frame.texture);
  if (frame.status != WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal &&
      frame.status != WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal) {
    return std::nullopt;
  }
  if (!texture) return std::nullopt;
  return texture;
}

void WindowSurface::present() { wgpuSurfacePresent(surface.get()); }

void configure_surface(const WindowSurface& surface, const gpu::Device& device,
                       const SurfaceConfiguration& configuration) {
  // Built in full: this build refuses present mode 0, so a zero-initialised
  // configuration is never valid.
  WGPUSurfaceConfiguration config{};
  config.nextInChain = nullptr;
  config.device = device.get();
  config.format = configuration.format;
  config.usage = WGPUTextureUsage_RenderAttachment;
  config.width = configuration.width;
  config.height = configuration.height;
  config.viewFormatCount = 0;
  config.viewFormats = nullptr;
  config.alphaMode = configuration.alpha_mode;
  config.presentMode = configuration.present_mode;
  wgpuSurfaceConfigure(surface.surface.get(), &config);
}

std::expected<GpuSetup, view::ViewError> create_gpu_context(std::shared_ptr<window::RenderWindow> window) {
  if (const std::optional<std::uint64_t> limit = platform::address_space_limit();
      limit && *limit < kNeededAddressSpace) {
    return std::unexpected(view::ViewError::failed(
        fmt::format("The address-space limit (ulimit -v) is {} MiB; the program needs at least {} MiB to start its GPU",
                    *limit >> 20, kNeededAddressSpace >> 20)));
  }
  auto instance = gpu::create_instance();
  if (!instance) return std::unexpected(view::ViewError::no_gpu("Failed to find adapter: " + instance.error()));

  // A probe without a surface tells a machine without any usable adapter
  // apart from a window whose surface cannot be had.
  if (auto probe = gpu::request_gpu_adapter(*instance, nullptr); !probe) {
    return std::unexpected(view::ViewError::no_gpu(probe.error()));
  }

  if (!window) return std::unexpected(view::ViewError::no_gpu("Failed to create surface: there is no window"));
  auto handles = window->native_handles();
  if (!handles) return std::unexpected(view::ViewError::no_gpu("Failed to create surface: " + handles.error()));
  WGPUSurfaceSourceWindowsHWND windows_source{};
  WGPUSurfaceSourceXlibWindow x11_source{};
  WGPUChainedStruct* source = nullptr;
  switch (handles->system) {
    case platform::WindowSystem::Windows:
      windows_source.chain = {nullptr, WGPUSType_SurfaceSourceWindowsHWND};
      windows_source.hinstance = handles->display;
      windows_source.hwnd = reinterpret_cast<void*>(static_cast<uintptr_t>(handles->window));
      source = &windows_source.chain;
      break;
    case platform::WindowSystem::X11:
      x11_source.chain = {nullptr, WGPUSType_SurfaceSourceXlibWindow};
      x11_source.display = handles->display;
      x11_source.window = handles->window;
      source = &x11_source.chain;
      break;
  }
  WGPUSurfaceDescriptor surface_descriptor{};
  surface_descriptor.nextInChain = source;
  surface_descriptor.label = gpu::string_view("Window Surface");
  gpu::Surface raw_surface = gpu::Surface::adopt(wgpuInstanceCreateSurface(instance->get(), &surface_descriptor));
  if (!raw_surface) {
    return std::unexpected(view::ViewError::no_gpu("Failed to create surface: the GPU layer refused the window"));
  }
  auto surface = std::make_shared<WindowSurface>(std::move(raw_surface), window);

  auto adapter = gpu::request_gpu_adapter(*instance, surface->surface.get());
  if (!adapter) return std::unexpected(view::ViewError::no_gpu(adapter.error()));
  const gpu::AdapterInfo info = gpu::adapter_info(*adapter);
  kLog.info("GPU adapter: {} ({}, {})", info.name, info.backend, info.device_type);
  if (info.backend_type == WGPUBackendType_OpenGL || info.backend_type == WGPUBackendType_OpenGLES) {
    // Dawn's OpenGL back end allocates and frees a frame-sized block on the
    // heap for every frame it presents; Vulkan's does not, and there the
    // kept blocks would only add to the resident memory.
    if (!platform::keep_large_blocks_for_reuse()) kLog.debug("The memory allocator keeps its own settings");
  } else if (!platform::give_large_blocks_back()) {
    kLog.debug("The memory allocator keeps its own settings");
  }

  auto device = gpu::request_device(*instance, *adapter);
  if (!device) return std::unexpected(view::ViewError::failed("Failed to create device: " + device.error()));

  const window::PixelSize size = window->client_size();

  WGPUSurfaceCapabilities capabilities{};
  if (wgpuSurfaceGetCapabilities(surface->surface.get(), adapter->get(), &capabilities) != WGPUStatus_Success) {
    return std::unexpected(view::ViewError::no_gpu("The window surface has no capabilities for this adapter"));
  }
  auto choice = choose_surface_settings(listed(capabilities.formats, capabilities.formatCount),
                                        listed(capabilities.presentModes, capabilities.presentModeCount),
                                        listed(capabilities.alphaModes, capabilities.alphaModeCount));
  wgpuSurfaceCapabilitiesFreeMembers(capabilities);
  if (!choice) return std::unexpected(choice.error());

  SurfaceConfiguration configuration;
  configuration.format = choice->format;
  configuration.width = size.width;
  configuration.height = size.height;
  configuration.present_mode = choice->present_mode;
  configuration.alpha_mode = choice->alpha_mode;
  configure_surface(*surface, *device, configuration);

  GpuSetup setup;
  setup.queue = gpu::device_queue(*device);
  setup.device = std::move(*device);
  setup.surface = std::move(surface);
  setup.configuration = configuration;
  return setup;
}

}  // namespace tickstone::renderer

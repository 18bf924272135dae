// Build tool: rasterises one of our artwork SVGs into a PNG of a given size.
//   rasterize_art <input.svg> <output.png> <width> <height>

#include <cstdio>
#include <cstdlib>

#include <cairo.h>
#include <librsvg/rsvg.h>

int main(int argc, char** argv) {
  // The program's name plus four arguments. Wrong usage exits with 2, a failure to read, draw or
  // write with 1.
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <input.svg> <output.png> <width> <height>\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(argv[1], &error);
  if (handle == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error != nullptr ? error->message : "unreadable");
    return 1;
  }
  // A new image surface starts fully transparent, so whatever the SVG leaves unpainted is
  // transparent in the PNG.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* context = cairo_create(surface);
  // librsvg fits the document into this rectangle, here the whole image.
  const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  // `error` can be passed again because it is still null after a successful load; GLib requires
  // that.
  const bool drawn = rsvg_handle_render_document(handle, context, &viewport, &error) != FALSE;
  cairo_destroy(context);
  int status = 0;
  if (!drawn) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error != nullptr ? error->message : "cannot be drawn");
    status = 1;
  } else if (cairo_surface_write_to_png(surface, argv[2]) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    status = 1;
  }
  // Reached after success and failure alike. g_error_free does not accept null, hence the check.
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (error != nullptr) g_error_free(error);
  return status;
}

#pragma once

// Owning wrappers for the C handles of the SVG rasteriser: GObjects
// (reference counted), cairo surfaces and contexts (reference counted), and
// the GError out-parameter.

#include <string>
#include <utility>

#include <cairo.h>
#include <glib-object.h>

namespace tickstone::svg::detail {

// A reference-counted handle: copying adds a reference, moving takes it,
// destroying drops it.
template <typename T, T* (*AddRef)(T*), void (*Release)(T*)>
class RefHandle {
public:
  RefHandle() = default;
  static RefHandle adopt(T* handle) {
    RefHandle result;
    result.handle_ = handle;
    return result;
  }
  RefHandle(const RefHandle& other) : handle_(other.handle_ ? AddRef(other.handle_) : nullptr) {}
  RefHandle(RefHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  RefHandle& operator=(RefHandle other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~RefHandle() {
    if (handle_ != nullptr) Release(handle_);
  }

  [[nodiscard]] T* get() const { return handle_; }
  [[nodiscard]] T* release() { return std::exchange(handle_, nullptr); }
  explicit operator bool() const { return handle_ != nullptr; }

private:
  T* handle_ = nullptr;
};

template <typename T>
T* gobject_ref(T* object) {
  return static_cast<T*>(g_object_ref(object));
}
template <typename T>
void gobject_unref(T* object) {
  g_object_unref(object);
}
template <typename T>
using GObjectRef = RefHandle<T, gobject_ref<T>, gobject_unref<T>>;

using CairoSurface = RefHandle<cairo_surface_t, cairo_surface_reference, cairo_surface_destroy>;
using CairoContext = RefHandle<cairo_t, cairo_reference, cairo_destroy>;

// For the GError** out-parameters of GLib-style calls:
//   GErrorOut error;  call(..., error.out());  if (error) use error.message();
class GErrorOut {
public:
  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  [[nodiscard]] std::string message() const;
  ~GErrorOut() {
    if (raw_ != nullptr) g_error_free(raw_);
  }

private:
  GError* raw_ = nullptr;
};

}  // namespace tickstone::svg::detail

#pragma once
// Owning handles for GLib's C objects, so no flow of an operation frees or
// unrefs by hand. GLib types only: included by the parts that already link
// GLib (the window, the host, their tests), never by the media modules.

#include <memory>
#include <string>
#include <utility>

#include <glib-object.h>

namespace core {

// Holds one T and frees it with `Free` when the scope ends; moving transfers it.
template <class T, auto Free>
class handle {
public:
  handle() = default;
  // Takes over what the caller owns (a "transfer full" return value).
  explicit handle(T* value) : value_(value) {}
  static handle adopt(T* value) { return handle(value); }
  handle(handle&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  handle& operator=(handle&& other) noexcept {
    reset(std::exchange(other.value_, nullptr));
    return *this;
  }
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  ~handle() { reset(); }

  void reset(T* value = nullptr) noexcept {
    if (T* old = std::exchange(value_, value)) Free(old);
  }
  T* get() const { return value_; }
  T* operator->() const { return value_; }
  T* release() { return std::exchange(value_, nullptr); }
  // For an out parameter such as `GError**`; frees what was held.
  T** out() {
    reset();
    return &value_;
  }
  explicit operator bool() const { return value_ != nullptr; }

private:
  T* value_ = nullptr;
};

template <class T>
using GObjectPtr = handle<T, &g_object_unref>;
using GBytesPtr = handle<GBytes, &g_bytes_unref>;
using GErrorPtr = handle<GError, &g_error_free>;
using GCharPtr = handle<gchar, &g_free>;
using GMainLoopPtr = handle<GMainLoop, &g_main_loop_unref>;
using GPatternSpecPtr = handle<GPatternSpec, &g_pattern_spec_free>;

// Adds a reference of its own (for a "transfer none" value kept past the call).
template <class T>
GObjectPtr<T> retain(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

inline const char* message(const GErrorPtr& error) { return error ? error->message : "unknown error"; }

// Bytes that own the text instead of copying it: a recording read back as
// Base64 is ten megabytes and more.
inline GBytesPtr owned_bytes(std::string text) {
  auto* owned = new std::string(std::move(text));
  return GBytesPtr(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
}

// Runs `(*work)()` once on the loop of `context` (null for the default one)
// and deletes it there. The work is made before the hop, so that a worker
// thread answering only hands over what exists: nothing can fail on the way.
template <class Work>
void invoke_on(GMainContext* context, std::unique_ptr<Work> work) {
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      work.release(), [](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace core

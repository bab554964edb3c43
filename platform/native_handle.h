// An owned operating-system handle: a file descriptor here, a HANDLE on
// Windows, both held as an integer so that no header names an OS type. The
// owner closes it on destruction; moving hands it over.
#pragma once

#include <cstdint>
#include <utility>

namespace platform {

class NativeHandle {
 public:
  using Value = std::intptr_t;
  // -1: no descriptor here, INVALID_HANDLE_VALUE on Windows.
  static constexpr Value kInvalid = -1;

  NativeHandle() = default;
  explicit NativeHandle(Value value) : value_(value) {}
  NativeHandle(NativeHandle&& other) noexcept : value_(other.release()) {}
  NativeHandle& operator=(NativeHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  NativeHandle(const NativeHandle&) = delete;
  NativeHandle& operator=(const NativeHandle&) = delete;
  ~NativeHandle() { reset(); }

  bool valid() const { return value_ != kInvalid; }
  Value get() const { return value_; }
  // Gives up ownership without closing.
  Value release() noexcept { return std::exchange(value_, kInvalid); }
  // Closes the handle held (errors ignored) and takes `value`.
  void reset(Value value = kInvalid) noexcept {
    Value old = std::exchange(value_, value);
    if (old != kInvalid) close_native_handle(old);
  }
  // Closes the handle, reporting whether the system did so without error.
  bool close() noexcept {
    Value old = release();
    return old == kInvalid || close_native_handle(old);
  }

 private:
  // The platform's close call; true on success.
  static bool close_native_handle(Value value) noexcept;
  Value value_ = kInvalid;
};

}  // namespace platform

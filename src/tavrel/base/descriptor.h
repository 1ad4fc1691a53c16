/// File descriptors: owning them, reading and writing them, and the errors they give.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavrel {

/// Throws the `std::system_error` of `errno`, which reads "<subject>: <the system's message>".
[[noreturn]] void throw_errno(std::string_view subject);

/// Owns a file descriptor and closes it.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : _fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : _fd(other.release()) {}
  Descriptor& operator=(Descriptor other) noexcept {
    std::swap(_fd, other._fd);
    return *this;
  }
  ~Descriptor() { close(); }

  /// Takes what a system call returned; throws the error of `errno` if that is no descriptor.
  static Descriptor checked(int fd, std::string_view subject);

  explicit operator bool() const { return _fd >= 0; }
  [[nodiscard]] int get() const { return _fd; }
  int release() { return std::exchange(_fd, -1); }
  void close();

 private:
  int _fd = -1;
};

/// Appends what one read gives and returns its size: 0 at the end of the input, nothing when a
/// non-blocking descriptor has no data yet.
std::optional<std::size_t> read_some(int fd, std::string& buffer);

/// Writes what fits and returns its size: 0 when a non-blocking descriptor is full. A broken pipe
/// is an error, never a signal. `subject` names the destination in an error.
std::size_t write_some(int fd, std::string_view bytes, std::string_view subject);

/// Like `write_some`, but blocks until everything is written.
void write_all(int fd, std::string_view bytes, std::string_view subject);

}  // namespace tavrel

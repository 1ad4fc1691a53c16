/// The two ends of a byte stream, such as a child's pipes, for coroutines.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "tavrel/base/async/sync.h"
#include "tavrel/base/descriptor.h"

namespace tavrel {

class LineTooLong : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Serves one coroutine at a time. A cancelled read loses no bytes.
class StreamReader {
 public:
  static constexpr std::size_t NO_LIMIT = std::numeric_limits<std::size_t>::max();

  /// A stream that has ended.
  StreamReader() = default;
  explicit StreamReader(Descriptor source) : _source(std::move(source)) {}

  /// The next line without its line feed; a last one need not have one. Nothing at the end.
  /// Throws `LineTooLong` for a line of more than `limit` bytes.
  Async<std::optional<std::string>> read_line(std::size_t limit = NO_LIMIT);

  /// The next `size` bytes; nothing when the stream ends before them.
  Async<std::optional<std::string>> read_exactly(std::size_t size);

  /// Reads to the end, and returns the first `keep` bytes.
  Async<std::string> read_all(std::size_t keep = NO_LIMIT);

  /// What has been written so far, without waiting for more: the first `keep` bytes of it.
  std::string read_written(std::size_t keep = NO_LIMIT);

 private:
  /// Adds to the buffer; false at the end of the stream.
  Async<bool> _fill();
  std::string _take(std::size_t size, std::size_t skip = 0);

  Descriptor _source;
  std::string _buffer;
};

/// The writes of several coroutines go out whole, one after another.
class StreamWriter {
 public:
  /// A stream that is closed.
  StreamWriter() = default;
  /// `sink` must be non-blocking.
  explicit StreamWriter(Descriptor sink) : _sink(std::move(sink)) {}

  /// Returns when all of `bytes` is with the system. Throws `std::system_error` when the reader
  /// has gone or the stream is closed.
  Async<> write(std::string bytes);

  /// The reader sees the end of its input. No write may be waiting.
  void close() { _sink.close(); }

 private:
  Descriptor _sink;
  Lock _turn;  ///< Held for a whole `write`, so that the bytes of two writes never interleave.
};

}  // namespace tavrel

/*
 * Reads lines, fixed sizes or whole streams from a descriptor, and writes whole texts to one. Each
 * reading coroutine looks in `_buffer` first and awaits `_fill` only while something is missing,
 * so bytes read too far stay there for the next call. A closed `_source` marks the end of the
 * stream.
 */
#include "tavrel/platform/process/streams.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "tavrel/base/async/readiness.h"

namespace tavrel {

Async<std::optional<std::string>> StreamReader::read_line(std::size_t limit) {
  std::size_t end = _buffer.find('\n');
  while (end == std::string::npos && _buffer.size() <= limit) {
    // Only the bytes that the next `_fill` adds need searching. With a limit of 4, "abcd" still
    // reads on, since a line feed may follow, but "abcde" stops the loop.
    const std::size_t searched = _buffer.size();
    if (!co_await _fill()) break;
    end = _buffer.find('\n', searched);
  }
  if (_buffer.empty()) co_return std::nullopt;

  // Without a line feed `end` is `npos`, so the whole buffer is the last line.
  const std::size_t size = std::min(end, _buffer.size());
  if (size > limit) throw LineTooLong(fmt::format("A line is longer than {} bytes", limit));
  co_return _take(size, 1);
}

Async<std::optional<std::string>> StreamReader::read_exactly(std::size_t size) {
  while (_buffer.size() < size) {
    if (!co_await _fill()) co_return std::nullopt;
  }
  co_return _take(size);
}

Async<std::string> StreamReader::read_all(std::size_t keep) {
  do {
    if (_buffer.size() > keep) _buffer.resize(keep);
  } while (co_await _fill());
  co_return std::exchange(_buffer, {});
}

std::string StreamReader::read_written(std::size_t keep) {
  while (_source && _buffer.size() <= keep) {
    const auto size = read_some(_source.get(), _buffer);
    if (!size) break;  // Nothing more for now.
    if (*size == 0) _source.close();
  }
  if (_buffer.size() > keep) _buffer.resize(keep);
  return std::exchange(_buffer, {});
}

Async<bool> StreamReader::_fill() {
  while (_source) {
    // Waiting even when there is data keeps a fast writer from starving the loop.
    co_await wait_readable(_source.get());
    // An empty `size` matches neither test below, so the loop waits again.
    const auto size = read_some(_source.get(), _buffer);
    if (size == 0) _source.close();
    if (size > 0) co_return true;
  }
  co_return false;
}

std::string StreamReader::_take(std::size_t size, std::size_t skip) {
  std::string taken = _buffer.substr(0, size);
  _buffer.erase(0, size + skip);
  return taken;
}

Async<> StreamWriter::write(std::string bytes) {
  const auto permit = co_await _turn.acquire();
  for (std::string_view rest = bytes; !rest.empty();) {
    rest.remove_prefix(write_some(_sink.get(), rest, "write"));
    if (!rest.empty()) co_await wait_writable(_sink.get());
  }
}

}  // namespace tavrel

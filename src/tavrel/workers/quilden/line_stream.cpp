#include "tavrel/workers/quilden/line_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tavrel/base/descriptor.h"
#include "tavrel/base/text.h"
#include "tavrel/workers/quilden/content.h"

namespace tavrel::quilden {
namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 20U;

/// Where the last whole line of `bytes` ends: after its last line feed, or after a carriage return
/// that is not the last byte, which a line feed may follow. Nothing when no line ends there.
std::optional<std::size_t> end_of_whole_lines(std::string_view bytes) {
  const std::size_t feed = bytes.rfind('\n');
  const std::size_t search_from = bytes.size() < 2 ? 0 : bytes.size() - 2;
  const std::size_t ret = bytes.empty() ? std::string_view::npos : bytes.rfind('\r', search_from);
  const std::size_t last = feed == std::string_view::npos  ? ret
                           : ret == std::string_view::npos ? feed
                                                           : std::max(feed, ret);
  if (last == std::string_view::npos) return std::nullopt;
  return last + 1;
}

}  // namespace

LineStream::LineStream(int file, std::string subject, std::string& buffer,
                       std::optional<std::size_t> size)
    : _file(file), _subject(std::move(subject)), _buffer(buffer), _left(size) {}

std::optional<Stretch> LineStream::next() {
  if (_in_cut_line) _pass_rest_of_line();
  while (true) {
    const std::string_view pending(_buffer.data() + _start, _end - _start);
    // Less than a block may be the rest of the file, which then comes as the last stretch.
    if (!_at_end && pending.size() < BLOCK) {
      _read_more();
      continue;
    }
    if (_at_end && !pending.empty() && !_in_cut_line) {
      _start = _end;
      return Stretch{.bytes = pending, .last = true};
    }
    if (const auto whole = end_of_whole_lines(pending)) {
      _start += *whole;
      return Stretch{.bytes = pending.substr(0, *whole)};
    }
    if (pending.size() >= LONGEST_LINE) {
      _start += LONGEST_LINE;
      _in_cut_line = true;
      return Stretch{.bytes = pending.substr(0, LONGEST_LINE), .cut = true};
    }
    if (!_at_end) {
      _read_more();
      continue;
    }
    return std::nullopt;
  }
}

bool LineStream::_read_more() {
  // What was handed out goes, so that the buffer holds a block and an unfinished line at most.
  if (_start > 0) {
    std::copy(_buffer.begin() + static_cast<std::ptrdiff_t>(_start),
              _buffer.begin() + static_cast<std::ptrdiff_t>(_end), _buffer.begin());
    _end -= _start;
    _start = 0;
  }
  if (_buffer.size() < _end + BLOCK) _buffer.resize(_end + BLOCK);
  const ssize_t got = TEMP_FAILURE_RETRY(::read(_file, &_buffer[_end], BLOCK));
  if (got < 0) throw_errno(_subject);
  const auto size = static_cast<std::size_t>(got);
  _end += size;
  _at_end = got == 0 || (size < BLOCK && _left && size >= *_left);
  if (_left) _left = *_left - std::min(*_left, size);
  return !_at_end;
}

void LineStream::_pass_rest_of_line() {
  _in_cut_line = false;
  while (true) {
    const std::string_view pending(_buffer.data() + _start, _end - _start);
    if (const std::size_t at = pending.find_first_of("\r\n"); at != std::string_view::npos) {
      _start += at + 1;
      if (pending[at] == '\r') {
        if (_start == _end && !_at_end) _read_more();
        if (_start < _end && _buffer[_start] == '\n') ++_start;
      }
      return;
    }
    _start = _end;
    if (_at_end) return;
    // A hole holds no line end: the next data comes first.
    const off_t here = ::lseek(_file, 0, SEEK_CUR);
    const off_t data = here < 0 ? -1 : ::lseek(_file, here, SEEK_DATA);
    if (data < 0 && errno == ENXIO) {
      _at_end = true;
      return;
    }
    if (!_read_more()) return;
  }
}

/// Whether `bytes` may hold a line end other than a line feed, or the start of one.
bool has_rare_line_ends(std::string_view bytes) {
  // A loop of plain comparisons, which the compiler turns into vector instructions.
  unsigned found = 0;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    found |= static_cast<unsigned>(value == '\r') | static_cast<unsigned>(value == '\v') |
             static_cast<unsigned>(value == '\f') |
             static_cast<unsigned>(value >= 0x1C && value <= 0x1E) |
             static_cast<unsigned>(value == 0xC2) | static_cast<unsigned>(value == 0xE2);
  }
  return found != 0;
}

std::size_t count_lines(std::string_view bytes) {
  if (has_rare_line_ends(bytes)) return split_lines(decode_text(std::string(bytes))).size();
  const auto feeds = static_cast<std::size_t>(std::ranges::count(bytes, '\n'));
  return feeds + (bytes.empty() || bytes.back() == '\n' ? 0 : 1);
}

}  // namespace tavrel::quilden

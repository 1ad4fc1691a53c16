/// Reads an open file a stretch of whole lines at a time, so that no file need fit in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::quilden {

/// Some lines of a file, as its bytes: they end at a line feed or a lone carriage return, or at the
/// file's end, unless `cut`.
struct Stretch {
  std::string_view bytes;
  /// The last line goes on beyond `LONGEST_LINE` bytes, and the rest of it is passed over.
  bool cut = false;
  /// Nothing of the file follows.
  bool last = false;
};

/// Hands out the lines of a file in order, holding at most two blocks and `LONGEST_LINE` bytes. A
/// file shorter than a block comes whole, as its `last` stretch.
class LineStream {
 public:
  static constexpr std::size_t LONGEST_LINE = std::size_t{16} << 20U;

  /// `file` must stay open while the stream is used, and `buffer`, which only ever grows, may
  /// serve the streams of many files in turn. `subject` names the file in errors, which are
  /// `std::system_error`s.
  ///
  /// `size`, when known, is that of the file when it was opened: a read that comes short once that
  /// much is read has met the file's end, without another read to say so. Only a file that holds
  /// its data, such as one on a disk, can tell it: one that is made as it is read may be longer.
  LineStream(int file, std::string subject, std::string& buffer,
             std::optional<std::size_t> size = std::nullopt);

  /// The next stretch, valid until the next call; nothing at the end.
  std::optional<Stretch> next();

 private:
  /// Reads on; false at the end of the file.
  bool _read_more();
  /// Passes over what is left of a cut line, up to and with its end.
  void _pass_rest_of_line();

  int _file;
  std::string _subject;
  std::string& _buffer;
  std::size_t _start = 0;  ///< Of what has not been handed out yet.
  std::size_t _end = 0;
  std::optional<std::size_t> _left;  ///< Of the known size, still to be read.
  bool _at_end = false;
  bool _in_cut_line = false;
};

/// The number of lines that `bytes`, decoded as `decode_text` decodes, holds by the line rule.
std::size_t count_lines(std::string_view bytes);

}  // namespace tavrel::quilden

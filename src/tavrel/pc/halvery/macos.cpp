#include <algorithm>
#include <utility>

#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"
#include "tavrel/pc/halvery/screen_geometry.h"
#include "tavrel/pc/halvery/systems.h"

namespace tavrel::halvery::macos {
namespace {

using desktop::Size;

int read_pixels(std::string_view word) {
  const auto number = parse_integer(word);
  if (!number || !std::in_range<int>(*number)) throw ValueError("Not a number of pixels");
  return static_cast<int>(*number);
}

/// The first display's line reads "Resolution: 2560 x 1600 Retina".
Size size_in_display_report(std::string_view report) {
  for (const std::string_view line : split_lines(report)) {
    const auto words = split_words(line);
    if (!contains(line, "Resolution") || words.size() < 3) continue;
    const auto times = std::find(words.begin() + 1, words.end() - 1, "x");
    if (times == words.end() - 1) continue;
    const Size size{.width = read_pixels(times[-1]), .height = read_pixels(times[1])};
    if (size.width > 0) return size;
  }
  return DEFAULT_SCREEN;
}

}  // namespace

std::vector<std::string> capture_command(const fs::path& path) {
  return {"screencapture", "-x", path};
}

Async<Size> screen_size(ProcessRunner& runner) {
  const ProcessResult report =
      co_await runner.run({.argv = {"system_profiler", "SPDisplaysDataType"}}, 5s);
  co_return size_in_display_report(decode_lossy(report.output));
}

}  // namespace tavrel::halvery::macos

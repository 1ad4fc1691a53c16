/// Reads a window's AT-SPI2 tree in a Python child, which a hung application cannot outlast.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/json.h"
#include "tavrel/pc/orvane/listing.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::orvane {

/// The Python that can read the tree, if any, and what each one tried before it lacked.
struct AtspiPython {
  std::optional<fs::path> program;
  /// One "<program> (<what it lacked>)" per interpreter that could not, in the order tried.
  std::vector<std::string> lacking;
};

/// Tries each `python3` on the search path, and then the system's own, until one can import the
/// AT-SPI2 bindings. Each try has five seconds.
Async<AtspiPython> find_atspi_python(ProcessRunner& runner);

/// Run by `python`, prints one JSON object: the elements of the first window whose name contains
/// `title` in any case, or with an empty title those of the active window. Failing that, those of a
/// window of the first process in `windows` (records of `pid` and `title`) that has one, under that
/// title.
Command atspi_read_command(const fs::path& python, std::string_view title, int max_depth,
                           const Json& windows = Json::array());

/// The snapshot for what the reader printed. Its failure is passed on and leaves `refs` alone.
/// Throws when the report is malformed.
Json render_atspi_report(const Json& report, RefTable& refs);

}  // namespace tavrel::orvane

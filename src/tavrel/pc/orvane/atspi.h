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

/// Which window the reader reads.
struct AtspiRequest {
  /// Part of the accessible name of a top-level window, in any case; empty for the active one.
  std::string title;
  int max_depth = 8;
  /// Failing that, a window of the first process among these that has one: records of its `pid`,
  /// the `title` of its X window, which the report names it by, and the names of the process's
  /// `others` X windows, whose accessible windows are passed over.
  Json windows = Json::array();
  /// Failing that too, and without a title, the first named frame or window of any application.
  bool any_named = false;
};

/// Run by `python`, prints one JSON object: the elements of the window that `request` asks for,
/// whatever its role, or the failure "No window found".
Command atspi_read_command(const fs::path& python, const AtspiRequest& request);

/// The snapshot for what the reader printed. Its failure is passed on and leaves `refs` alone.
/// Throws when the report is malformed.
Json render_atspi_report(const Json& report, RefTable& refs);

}  // namespace tavrel::orvane

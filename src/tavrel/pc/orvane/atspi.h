/// Reads a window's AT-SPI2 tree in a Python child, which a hung application cannot outlast.
#pragma once

#include <string_view>

#include "tavrel/base/json.h"
#include "tavrel/pc/orvane/listing.h"
#include "tavrel/platform/process/command.h"

namespace tavrel::orvane {

/// Ends with status 0 when the reader can run.
Command atspi_check_command();

/// Prints one JSON object: the elements of the first window whose name contains `title` in any
/// case, or with an empty title those of the active window. Failing that, those of a window of
/// the first process in `windows` (records of `pid` and `title`) that has one, under that title.
Command atspi_read_command(std::string_view title, int max_depth,
                           const Json& windows = Json::array());

/// The snapshot for what the reader printed. Its failure is passed on and leaves `refs` alone.
/// Throws when the report is malformed.
Json render_atspi_report(const Json& report, RefTable& refs);

}  // namespace tavrel::orvane

/*
 * Times an accessibility snapshot of a test window against running its reading script as a
 * process. Both sides look for the same window title. The display and window are created first,
 * because the first snapshot already needs them.
 */
#include <stdexcept>

#include "compare.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/base/async/task.h"
#include "tavrel/pc/orvane/atspi.h"
#include "tavrel/pc/orvane/orvane.h"

using namespace tavrel;

int main() {
  const test::ScratchHome home;
  const test::VirtualDisplay display;
  const test::TestWindow window("Order form");
  orvane::Orvane orvane;

  const auto snapshot = [&] {
    const Json result = run(orvane.snapshot("Order form"));
    // A snapshot without elements throws, so it cannot pass for a fast one.
    if (!is_truthy(member(result, "element_count"))) throw std::runtime_error(dump_line(result));
  };
  snapshot();  // The first call also pays for the one-time probe.
  const auto python = run(orvane::find_atspi_python(system_runner())).program;
  if (!python) throw std::runtime_error("No python3 can read the accessibility tree");
  const std::vector<std::string> reading =
      orvane::atspi_read_command(*python, {.title = "Order form"}).argv;
  bench::compare(
      {.what = "AT-SPI2 snapshot of a form", .peer = "its reading script", .at_most = 1.2},
      snapshot, [&] { bench::run_program(reading); });
}

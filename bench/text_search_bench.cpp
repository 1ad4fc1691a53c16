/// Finding a phrase on a screen full of text, against the tesseract program on the same picture:
/// a screen never seen before, the same screen again, and one whose line has changed. Then the
/// memory that a reader keeps over many new screens.
#include <fmt/format.h>
#include <sched.h>

#include <stdexcept>

#include "compare.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/base/async/task.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/desktop/search/screen_reader.h"

namespace {

using namespace tavrel;

constexpr int FEWEST_PROCESSORS = 8;

/// Both sides get every processor that the benchmark may use, eight at least.
int usable_processors() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (::sched_getaffinity(0, sizeof usable, &usable) != 0) throw std::runtime_error("affinity");
  if (CPU_COUNT(&usable) < FEWEST_PROCESSORS) {
    throw std::runtime_error("This benchmark needs eight processors");
  }
  return CPU_COUNT(&usable);
}

/// A window of lines of words, which keys change.
class Screen {
 public:
  /// Presses a key of the window, or none, and saves the screen that follows for the peer.
  void change(const std::string& key) {
    if (!key.empty()) {
      desktop::system_desktop().key_down(key);
      desktop::system_desktop().key_up(key);
      if (!_window.receives(fmt::format("shown {}", ++_changes))) {
        throw std::runtime_error("The window did not change");
      }
    }
    test::put_file("screen.png", encode_png(desktop::system_desktop().capture()));
  }

 private:
  test::TestWindow _window{"Lines", "lines"};
  int _changes = 0;
};

/// The resident memory of this process, in MiB.
double resident_mib() {
  for (const std::string_view line : split(read_bytes("/proc/self/status"), "\n")) {
    if (line.starts_with("VmRSS:")) {
      return static_cast<double>(std::stoll(std::string(line.substr(6)))) / 1024;
    }
  }
  throw std::runtime_error("No VmRSS in /proc/self/status");
}

}  // namespace

int main() {
  const int processors = usable_processors();
  const test::ScratchHome home;
  const test::VirtualDisplay display(1920, 1080);
  Screen screen;
  desktop::ScreenReader reader;

  const auto ours = [&] {
    if (run(reader.find_text("meeting")).empty()) throw std::runtime_error("Not found");
  };
  const auto peer = [] {
    // As a user would run it, with its own settings and threads.
    const std::string words = bench::run_program({"tesseract", "screen.png", "-"});
    if (!contains(words, "meeting")) throw std::runtime_error("tesseract did not find it");
  };
  struct Look {
    std::string what;
    double at_most;
    std::string key;  ///< The window's key that changes the screen before each look.
  };
  for (const auto& [what, at_most, key] :
       {Look{.what = "a new 1920 x 1080 screen", .at_most = 0.2, .key = "n"},
        Look{.what = "the same screen again", .at_most = 0.03, .key = ""},
        Look{.what = "one line changed", .at_most = 0.1, .key = "l"}}) {
    const std::string title = fmt::format("text search on {} processors, {}", processors, what);
    bench::compare({.what = title, .peer = "tesseract", .at_most = at_most, .rounds = 5}, ours,
                   peer, [&] { screen.change(key); });
  }

  // The warming round and five others showed new screens.
  constexpr int FIRST = 10;
  constexpr int LAST = 60;
  double after_first = 0;
  for (int seen = 6; seen < LAST;) {
    screen.change("n");
    ours();
    if (++seen == FIRST) after_first = resident_mib();
  }
  fmt::print("memory of the reader after {} new screens: {:.0f} MiB; after {}: {:.0f} MiB\n", FIRST,
             after_first, LAST, resident_mib());
}

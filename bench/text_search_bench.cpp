/// Finding a phrase on a screen full of text, against the tesseract program on the same picture.
#include <sched.h>

#include <stdexcept>

#include "compare.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/base/async/task.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/desktop/search/screen_reader.h"

namespace {

constexpr int CORES = 8;

/// Both sides get the same eight processors, however many the machine has.
void keep_to_eight_processors() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (::sched_getaffinity(0, sizeof usable, &usable) != 0) throw std::runtime_error("affinity");
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < CORES; ++cpu) {
    if (CPU_ISSET(cpu, &usable)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  if (CPU_COUNT(&chosen) < CORES) throw std::runtime_error("This benchmark needs eight processors");
  if (::sched_setaffinity(0, sizeof chosen, &chosen) != 0) throw std::runtime_error("affinity");
}

}  // namespace

int main() {
  using namespace tavrel;
  keep_to_eight_processors();
  const test::ScratchHome home;
  const test::VirtualDisplay display(1920, 1080);
  const test::TestWindow window("Page", "page");
  test::put_file("screen.png", encode_png(desktop::system_desktop().capture()));
  desktop::ScreenReader reader;

  bench::compare(
      {.what = "text search of 1920 x 1080", .peer = "tesseract", .at_most = 0.1, .rounds = 3},
      [&] {
        if (run(reader.find_text("publish now")).empty()) throw std::runtime_error("Not found");
      },
      [] {
        // As a user would run it, with its own settings and threads.
        const std::string words = bench::run_program({"tesseract", "screen.png", "-"});
        if (!contains(words, "Publish now")) throw std::runtime_error("tesseract did not find it");
      });
}

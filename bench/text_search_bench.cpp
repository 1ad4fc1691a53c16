/// Finding a phrase on a screen full of text, against the tesseract program on the same picture.
#include "compare.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/base/async/task.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/desktop/search/screen_reader.h"
#include "tavrel/platform/desktop/search/text_recognizer.h"

int main() {
  using namespace tavrel;
  const test::ScratchHome home;
  const test::VirtualDisplay display(1920, 1080);
  const test::TestWindow window("Page", "page");
  const desktop::Image screen = desktop::system_desktop().capture();
  test::put_file("page.png", encode_png(desktop::TextRecognizer::prepare(screen)));
  desktop::ScreenReader reader;

  bench::compare(
      {.what = "text search of 1920 x 1080", .peer = "tesseract", .at_most = 1.0, .rounds = 3},
      [&] {
        if (run(reader.find_text("publish now")).empty()) throw std::runtime_error("Not found");
      },
      [] {
        // With the settings that we use, under which the program is at its fastest too.
        const std::string words =
            bench::run_program({"env", "OMP_THREAD_LIMIT=1", "tesseract", "page.png", "-", "--psm",
                                "11", "--dpi", "288", "-c", "tessedit_do_invert=0", "tsv"});
        if (!contains(words, "Publish")) throw std::runtime_error("tesseract did not find it");
      });
}

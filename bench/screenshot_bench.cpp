/// The screenshot action on a screen full of text, against Pillow resizing and saving its picture.
#include <fmt/format.h>

#include "compare.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/base/async/task.h"
#include "tavrel/base/base64.h"
#include "tavrel/base/log.h"
#include "tavrel/pc/halvery/halvery.h"
#include "tavrel/platform/process/child_process.h"

namespace {

/// For each line of input: one resize, an optimised PNG for the model and a plain one for the file.
/// Answers with the size of the first. Unlike us it does not have to capture the screen.
constexpr const char* PILLOW = R"(
import io, sys
from PIL import Image
screen = Image.open("screen.png").convert("RGB")
for _ in sys.stdin:
    small = screen.resize((1429, 804), resample=Image.BICUBIC)
    sent = io.BytesIO()
    small.save(sent, format="PNG", optimize=True)
    small.save("small.png", format="PNG")
    print(sent.tell(), flush=True)
)";

}  // namespace

int main() {
  using namespace tavrel;
  set_log_level(LogLevel::WARNING);
  const test::ScratchHome home;
  const test::VirtualDisplay display(1920, 1080);
  const test::TestWindow window("Page", "page");
  test::put_file("screen.png", encode_png(desktop::system_desktop().capture()));
  halvery::HalveryExecutor executor;
  ChildProcess pillow({.argv = {"python3", "-c", PILLOW}});

  halvery::ActionResult ours;
  double peer_size = 0;
  bench::compare(
      {.what = "screenshot of 1920 x 1080", .peer = "Pillow", .at_most = 1.0 / 3},
      [&] {
        ours = run(executor.execute_action("screenshot"));
        if (ours.type != halvery::ActionResult::Type::IMAGE) throw std::runtime_error(ours.content);
      },
      [&] {
        run(pillow.input().write("\n"));
        peer_size = std::stod(run(pillow.output().read_line()).value());
      });
  const auto size = static_cast<double>(decode_base64(ours.content).size());
  fmt::print("  its PNG: {} bytes, {:.2f}x Pillow's optimised one (target: at most 1.10x)\n", size,
             size / peer_size);
}

#include "tavrel/platform/desktop/clipboard.h"

#include <stdexcept>

#include "tavrel/base/async/flow.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::desktop {
namespace {

constexpr Seconds TIMEOUT = 10s;

class XClipboard final : public Clipboard {
 public:
  [[nodiscard]] bool available() const override { return find_program("xclip").has_value(); }

  Async<> copy(std::string text) override {
    // The part of xclip that stays behind would hold our pipes open. It owns the clipboard, so it
    // must outlive us.
    Command owner = shell_command("exec xclip -selection clipboard -in >/dev/null 2>&1");
    owner.may_outlive_host = true;
    const ProcessResult result = co_await system_runner().run(std::move(owner), TIMEOUT, text);
    if (!result.ok() || !co_await ends_within(_until_it_holds(text), TIMEOUT)) {
      throw std::runtime_error("xclip could not put the text on the clipboard");
    }
  }

 private:
  /// xclip returns before it owns the clipboard; a paste in between would give the old content.
  static Async<> _until_it_holds(const std::string& text) {
    const Command paste{.argv = {"xclip", "-selection", "clipboard", "-out"}};
    while ((co_await system_runner().run(paste, TIMEOUT)).output != text) co_await sleep_for(10ms);
  }
};

}  // namespace

Clipboard& system_clipboard() {
  static XClipboard clipboard;
  return clipboard;
}

}  // namespace tavrel::desktop

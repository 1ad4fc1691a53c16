#include "tavrel/platform/desktop/clipboard.h"

#include <stdexcept>

#include "tavrel/base/async/flow.h"
#include "tavrel/platform/desktop/x11/selection.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::desktop {
namespace {

constexpr Seconds XCLIP_TIME = 10s;
constexpr Seconds ANSWER_TIME = 2s;  ///< For the clipboard's owner to say what it holds.
constexpr Seconds PASTE_TIME = 3s;   ///< For the window to ask for the text once the keys are in.

class XClipboard final : public Clipboard {
 public:
  [[nodiscard]] bool available() const override { return find_program("xclip").has_value(); }

  Async<bool> paste(std::string text, std::function<void()> press_paste_keys) override {
    x11::Connection connection(x11::display_name(), x11::Connection::Events::READ);
    x11::ClipboardSelection selection(connection);
    const std::optional<x11::ClipboardContent> before = co_await selection.read(ANSWER_TIME);
    if (!before || text.size() > selection.largest_text()) co_return false;
    selection.offer(std::move(text));
    co_return co_await finally(_hand_over(selection, std::move(press_paste_keys)),
                               _put_back(selection, *before));
  }

 private:
  static Async<bool> _hand_over(x11::ClipboardSelection& selection,
                                std::function<void()> press_paste_keys) {
    press_paste_keys();
    co_return co_await selection.hand_over(PASTE_TIME) == x11::Handover::TAKEN;
  }

  /// Unless another program took the clipboard meanwhile, which leaves it that program's.
  static Async<> _put_back(x11::ClipboardSelection& selection, x11::ClipboardContent before) {
    if (selection.withdraw() && before.text) co_await _copy(std::move(*before.text));
  }

  static Async<> _copy(std::string text) {
    // The part of xclip that stays behind would hold our pipes open. It owns the clipboard, so it
    // must outlive us.
    Command owner = shell_command("exec xclip -selection clipboard -in >/dev/null 2>&1");
    owner.may_outlive_host = true;
    const ProcessResult result = co_await system_runner().run(std::move(owner), XCLIP_TIME, text);
    if (!result.ok() || !co_await ends_within(_until_it_holds(text), XCLIP_TIME)) {
      throw std::runtime_error("xclip could not put the clipboard's content back");
    }
  }

  /// xclip returns before it owns the clipboard; a paste in between would find it empty.
  static Async<> _until_it_holds(const std::string& text) {
    const Command paste{.argv = {"xclip", "-selection", "clipboard", "-out"}};
    while ((co_await system_runner().run(paste, XCLIP_TIME)).output != text) {
      co_await sleep_for(10ms);
    }
  }
};

}  // namespace

Clipboard& system_clipboard() {
  static XClipboard clipboard;
  return clipboard;
}

}  // namespace tavrel::desktop

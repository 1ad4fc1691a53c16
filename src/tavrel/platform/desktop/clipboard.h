/// The desktop's clipboard, lent to one paste at a time.
#pragma once

#include <functional>
#include <string>

#include "tavrel/base/async/async.h"

namespace tavrel::desktop {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  /// Whether the program that keeps the clipboard's content is installed.
  [[nodiscard]] virtual bool available() const = 0;

  /// Offers `text` to the paste that `press_paste_keys` starts in the window with the focus, and
  /// afterwards leaves the clipboard holding what it held before, or nothing if it held nothing:
  /// no program keeps the text. Returns false, having left it as it was, when the text
  /// was not pasted: what the clipboard holds could not have been put back as it is (an image,
  /// formatted text), the text is too long for one transfer, or the window did not ask for it in
  /// time. The caller then enters the text another way. Throws `DisplayError` when the display
  /// fails, and a runtime error when the old content cannot be put back.
  virtual Async<bool> paste(std::string text, std::function<void()> press_paste_keys) = 0;
};

/// The clipboard of the X display that `DISPLAY` names. The host owns it itself for a paste; what
/// it held before is then kept by `xclip`, as the program that held it kept it, until something
/// else is copied or the display closes.
Clipboard& system_clipboard();

}  // namespace tavrel::desktop

/// The desktop's clipboard.
#pragma once

#include <string>

#include "tavrel/base/async/async.h"

namespace tavrel::desktop {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  /// Whether the program that serves the clipboard is installed.
  [[nodiscard]] virtual bool available() const = 0;

  /// Returns once a paste would give exactly `text`; throws when that cannot be brought about.
  virtual Async<> copy(std::string text) = 0;
};

/// The clipboard of the X display, through `xclip`. On X a clipboard's content lives in a process,
/// so `xclip` stays until something else is copied or the display closes.
Clipboard& system_clipboard();

}  // namespace tavrel::desktop

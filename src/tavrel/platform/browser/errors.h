/// How browser automation fails.
#pragma once

#include <stdexcept>

#include "tavrel/base/errors.h"

namespace tavrel::browser {

/// A call that the driver refused, that timed out, or whose page, browser or driver has gone.
class BrowserError : public WithWholeText<std::runtime_error> {
 public:
  using WithWholeText::WithWholeText;
};

/// Node, the driver or the browser is not on this computer. The text says which.
class NotInstalled : public BrowserError {
 public:
  using BrowserError::BrowserError;
};

}  // namespace tavrel::browser

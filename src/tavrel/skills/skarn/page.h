/// The browser page as a skill drives it: by selectors, of which the first match counts.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "tavrel/platform/browser/page.h"

namespace tavrel::skarn {

/// A handle, which must outlive its coroutines.
class SkillPage : private browser::Page {
 public:
  /// `clock` bounds the scripts, and must outlive this.
  SkillPage(browser::Page page, Clock& clock) : Page(std::move(page)), _clock(&clock) {}

  using Page::close;
  using Page::goto_;
  using Page::title;
  using Page::url;

  Async<> click(std::string selector, Seconds timeout) const;
  Async<> fill(std::string selector, std::string value, Seconds timeout) const;
  Async<> wait_for_selector(std::string selector, Seconds timeout) const;
  Async<> set_input_files(std::string selector, fs::path file) const;

  /// The bytes of a PNG image, which also go to `path`, whose directory is made if need be.
  Async<std::string> screenshot(std::optional<fs::path> path) const;

  /// The script's value. One that has not finished within 30 seconds is given up, with an error.
  Async<Json> evaluate(std::string script) const;

 private:
  Clock* _clock;
};

}  // namespace tavrel::skarn

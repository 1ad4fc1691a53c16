#include "tavrel/skills/skarn/page.h"

#include "tavrel/base/files.h"

namespace tavrel::skarn {

Async<> SkillPage::click(std::string selector, Seconds timeout) const {
  co_await locator(std::move(selector)).first().click(timeout);
}

Async<> SkillPage::fill(std::string selector, std::string value, Seconds timeout) const {
  co_await locator(std::move(selector)).first().fill(value, timeout);
}

Async<> SkillPage::wait_for_selector(std::string selector, Seconds timeout) const {
  co_await locator(std::move(selector)).first().wait_for(timeout);
}

Async<> SkillPage::set_input_files(std::string selector, fs::path file) const {
  co_await locator(std::move(selector)).first().set_input_files(file);
}

Async<Json> SkillPage::evaluate(std::string script) const {
  return browser::run_script(*this, std::move(script), *_clock);
}

Async<std::string> SkillPage::screenshot(std::optional<fs::path> path) const {
  std::string image = co_await Page::screenshot();
  if (path) {
    fs::create_directories(fs::absolute(*path).parent_path());
    replace_file(*path, image);
  }
  co_return image;
}

}  // namespace tavrel::skarn

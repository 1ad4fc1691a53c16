#include "tavrel/platform/browser/browser.h"

#include "tavrel/base/files.h"
#include "tavrel/platform/browser/objects.h"

namespace tavrel::browser {
namespace {

template <typename Handle>
std::vector<Handle> handles(const std::vector<Remote>& objects) {
  return std::vector<Handle>(objects.begin(), objects.end());
}

}  // namespace

Async<Page> Context::new_page() const {
  const Remote page = _context.at((co_await _context.call("newPage")).at("page"));
  page.state().ours = true;
  co_return Page(page);
}

std::vector<Page> Context::pages() const { return handles<Page>(_context.children("Page")); }

Async<> Context::save_storage_state(fs::path file) const {
  const Json state = co_await _context.call("storageState");
  replace_file(file, dump_indented(state), FileAccess::OWNER_ONLY);
}

Async<> Context::close() const { return _context.close(); }

Async<Context> Browser::new_context(ContextOptions options) const {
  Json params = {
      {"viewport", {{"width", options.viewport.width}, {"height", options.viewport.height}}}};
  if (options.user_agent) params["userAgent"] = *options.user_agent;
  if (options.storage_state)
    params["storageState"] = parse_json(read_bytes(*options.storage_state));
  const Json made = co_await _browser.call("newContext", std::move(params));
  const Remote context = _browser.at(made.at("context"));
  co_await prepare_element_lookup(context);
  co_return Context(context);
}

std::vector<Context> Browser::contexts() const {
  return handles<Context>(_browser.children("BrowserContext"));
}

bool Browser::is_connected() const { return _browser.exists(); }

Async<> Browser::close() const { return _browser.close(); }

}  // namespace tavrel::browser

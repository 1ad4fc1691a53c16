/*
 * Turns each action on an element into one call to the driver. The public methods only choose the
 * call and its parameters; `_act` and `_ask` let `_aimed` add the selector and send the result to
 * `_target`. Whether `_selector` is set tells the two kinds of locator apart: a selector within a
 * frame, or one element's handle.
 */
#include "tavrel/platform/browser/locator.h"

#include "tavrel/platform/browser/connection.h"

namespace tavrel::browser {

Locator::Locator(Remote frame, std::string selector)
    : _target(std::make_shared<Remote>(std::move(frame))), _selector(std::move(selector)) {}

// Copies share one handle through the pointer, whose deleter tells the driver to let go of the
// element.
Locator::Locator(Remote element)
    : _target(new Remote(std::move(element)), [](const Remote* handle) {
        // Must come before the `delete`, as it reads the handle. A deleter cannot await, hence
        // `notify`.
        handle->connection().notify(handle->guid(), "dispose");
        delete handle;
      }) {}

// Filters apply from left to right, so `visible().first()` is the first shown match, while
// `first().visible()` is the first match if it is shown.
Locator Locator::first() const { return _narrowed("nth=0"); }

Locator Locator::visible() const { return _narrowed("visible=true"); }

Async<> Locator::click(Seconds timeout) const { return _act("click", timeout); }

Async<> Locator::right_click(Seconds timeout) const {
  return _act("click", timeout, {{"button", "right"}});
}

Async<> Locator::dblclick(Seconds timeout) const { return _act("dblclick", timeout); }

Async<> Locator::hover(Seconds timeout) const { return _act("hover", timeout); }

Async<> Locator::fill(const std::string& text, Seconds timeout) const {
  return _act("fill", timeout, {{"value", text}});
}

Async<> Locator::press(const std::string& key, Seconds timeout) const {
  return _act("press", timeout, {{"key", key}});
}

Async<> Locator::check(Seconds timeout) const { return _act("check", timeout); }

Async<> Locator::uncheck(Seconds timeout) const { return _act("uncheck", timeout); }

Async<> Locator::select_option(const std::string& value, Seconds timeout) const {
  return _act("selectOption", timeout, {{"options", Json::array({{{"valueOrLabel", value}}})}});
}

Async<> Locator::set_input_files(const fs::path& file, Seconds timeout) const {
  // Not a coroutine, so this throws at the call itself, before anything is awaited.
  if (!fs::is_regular_file(file)) throw BrowserError("No such file: " + file.string());
  // The driver is another process, so the path must not depend on a working directory.
  return _act("setInputFiles", timeout, {{"localPaths", {fs::absolute(file).string()}}});
}

Async<> Locator::wait_for(Seconds timeout) const {
  return _act(_selector ? "waitForSelector" : "waitForElementState", timeout,
              {{"state", "visible"}, {"omitReturnValue", true}});
}

Async<bool> Locator::is_editable(Seconds timeout) const { return _ask("isEditable", timeout); }

Async<bool> Locator::is_visible() const { return _ask("isVisible", DEFAULT_TIMEOUT); }

// Works on a copy: "#save" becomes "#save >> nth=0". A locator for a single element has nothing to
// narrow and comes back unchanged.
Locator Locator::_narrowed(std::string_view filter) const {
  Locator narrowed = *this;
  if (narrowed._selector) narrowed._selector->append(" >> ").append(filter);
  return narrowed;
}

Json Locator::_aimed(Json params) const {
  if (_selector) params.update({{"selector", *_selector}, {"strict", true}});
  return params;
}

Async<bool> Locator::_ask(std::string method, Seconds timeout) const {
  const Json answer = co_await _target->call(std::move(method), _aimed(Json::object()), timeout);
  co_return answer.at("value").get<bool>();
}

Async<> Locator::_act(std::string method, Seconds timeout, Json params) const {
  return _target->perform(std::move(method), _aimed(std::move(params)), timeout);
}

}  // namespace tavrel::browser

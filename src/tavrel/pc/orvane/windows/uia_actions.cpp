// The part of `UiaSession` that acts on an element.
#include <stdexcept>
#include <thread>

#include "tavrel/base/text.h"
#include "tavrel/pc/orvane/keys.h"
#include "tavrel/pc/orvane/windows/uia_session.h"

namespace tavrel::orvane {
namespace {

using native::RaiseWindow;
using native::UiaElement;
using native::UiaHandle;
using std::this_thread::sleep_for;

constexpr auto LIST_OPENING_TIME = 200ms;

bool set_text(UiaElement& element, const Typing& typing) {
  if (typing.clear_first) return element.set_value("") && element.set_value(typing.text);
  const std::optional<std::string> present = element.value();
  return present && element.set_value(*present + typing.text);
}

bool click_descendant(UiaElement& parent, const Regex& title) {
  for (const UiaHandle& child : parent.children()) {
    if (title.found_in(child->name())) {
      child->click();
      return true;
    }
    if (click_descendant(*child, title)) return true;
  }
  return false;
}

bool select_with_pywinauto(UiaElement& list, const std::string& value) {
  if (attempt([&] { list.select_item(value); })) return true;
  if (!list.expand()) return false;
  sleep_for(LIST_OPENING_TIME);
  return click_descendant(list, title_pattern(value));
}

bool select_with_uiautomation(UiaElement& list, const std::string& value) {
  if (attempt([&] { return list.expand(); })) sleep_for(LIST_OPENING_TIME);
  for (const UiaHandle& item : list.children()) {
    const std::string name = item->name();
    if (name.empty() || !contains_ignoring_case(name, value)) continue;
    try {
      if (item->select()) return true;
    } catch (const std::exception&) {
      item->click();
      return true;
    }
  }
  return false;
}

}  // namespace

void UiaSession::click(UiaElement& element, Clicks clicks) {
  if (clicks == Clicks::DOUBLE) {
    element.double_click();
  } else if (!attempt([&] { return element.invoke(); })) {
    element.click();
  }
}

void UiaSession::toggle(UiaElement& element) {
  if (!attempt([&] { return element.toggle(); })) element.click();
}

void UiaSession::select(UiaElement& element, const std::string& value) const {
  const auto select = is_pywinauto() ? select_with_pywinauto : select_with_uiautomation;
  if (!attempt([&] { return select(element, value); })) {
    throw std::runtime_error("Could not select '" + value + "'");
  }
}

void UiaSession::type(UiaElement& element, const Typing& typing, bool& text_is_in) const {
  const auto finish = [&](RaiseWindow raise) {
    if (typing.press_enter) _send(element, literal_keys("\n", _flavour), raise);
  };
  text_is_in = attempt([&] { return set_text(element, typing); });
  if (text_is_in && attempt([&] { finish(RaiseWindow::YES); })) return;

  element.click();
  sleep_for(100ms);
  if (!text_is_in) {
    if (typing.clear_first) {
      _send(element, is_pywinauto() ? "^a" : "{Ctrl}a", RaiseWindow::NO);
      sleep_for(50ms);
    }
    _send(element, literal_keys(typing.text, _flavour), RaiseWindow::NO, 20ms);
    text_is_in = true;
  }
  finish(RaiseWindow::NO);
}

void UiaSession::_send(UiaElement& element, const std::string& keys, RaiseWindow raise,
                       Seconds interval) const {
  if (is_pywinauto()) {
    element.type_keys(keys, raise);
  } else {
    _client->send_keys(keys, interval);
  }
}

}  // namespace tavrel::orvane

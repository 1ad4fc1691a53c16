/// Lumivet's actions on elements that a selector, a text, a role or a label describes.
#include <algorithm>
#include <array>

#include "tavrel/base/arguments.h"
#include "tavrel/base/async/flow.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"
#include "tavrel/pc/lumivet/records.h"

namespace tavrel::lumivet {
namespace {

using browser::Locator;
using browser::Page;

constexpr auto SUGGESTION = "Use snapshot() to see available elements, then use click_ref().";

Locator build_locator(const Page& page, const std::string& selector, std::string_view text,
                      std::string_view role = {}, std::string_view role_name = {}) {
  if (!selector.empty()) return page.locator(selector).first();
  if (!text.empty()) return page.get_by_text(text).first();
  if (!role.empty()) return page.get_by_role(role, role_name).first();
  throw ValueError("Provide selector, text, or role to target an element");
}

/// Not narrowed to its first match: text must not go into a field that was merely guessed.
Locator locate_field(const Page& page, const Typing& request) {
  if (!request.selector.empty()) return page.locator(request.selector);
  if (!request.label.empty()) return page.get_by_label(request.label);
  if (!request.placeholder.empty()) return page.get_by_placeholder(request.placeholder);
  return page.locator(":focus");
}

/// The keys by which a form field is described, in their order of precedence.
constexpr std::array FIELD_KEYS{std::pair{"selector", &Typing::selector},
                                std::pair{"label", &Typing::label},
                                std::pair{"placeholder", &Typing::placeholder}};

std::string first_given(std::initializer_list<std::string> texts) {
  const auto* given = std::ranges::find_if_not(texts, &std::string::empty);
  return given == texts.end() ? "" : *given;
}

int ref_number(const Json& ref) {
  if (!ref.is_string()) return read_as<int>(ref, "ref");
  const auto number = parse_integer(value_text(ref));
  if (!number) throw ValueError("'ref' is not an integer: " + quoted_text(ref));
  return read_as<int>(*number, "ref");
}

Json field_failure(const Json& field, std::string_view error) {
  return {{"field", value_text(field)}, {"success", false}, {"error", error}};
}

Async<Json> click_on(Page page, Click request) {
  const Locator element =
      build_locator(page, request.selector, request.text, request.role, request.role_name);
  const Milliseconds timeout = co_await patience_for(element, request.timeout);
  if (request.double_click) {
    co_await element.dblclick(timeout);
  } else if (request.right_click) {
    co_await element.right_click(timeout);
  } else {
    co_await element.click(timeout);
  }
  co_return success(
      {{"action", "click"},
       {"target", first_given({request.selector, request.text, "role=" + request.role})}});
}

}  // namespace

Async<Json> Lumivet::click(Click request) {
  co_return co_await _on_active_page([&](Page page) {
    return guarded(click_on(std::move(page), request), [](const std::exception& error) {
      return failure(error_text(error), {{"suggestion", SUGGESTION}});
    });
  });
}

Async<Json> Lumivet::type_text(Typing request) {
  co_return co_await _on_active_page([&](Page page) -> Async<Json> {
    const Locator field = locate_field(page, request);
    const Milliseconds timeout = co_await patience_for(field, request.timeout);
    co_await field.fill("", timeout);
    co_await field.fill(request.text, timeout);
    if (request.press_enter) co_await field.press("Enter");
    co_return success({{"action", "type"},
                       {"text", echo(request.text)},
                       {"target", first_given({request.selector, request.label, request.placeholder,
                                               "focused"})}});
  });
}

Async<Json> Lumivet::hover(Hover request) {
  co_return co_await _on_active_page([&](Page page) -> Async<Json> {
    std::optional<Locator> element;
    if (_ref_map.contains(request.ref)) {
      element = co_await _resolve_ref_locator(request.ref, page);
    } else {
      element = build_locator(page, request.selector, request.text);
    }
    if (!element) co_return unresolved(request.ref);

    co_await element->hover(ACTION_TIMEOUT);
    const Json target =
        request.ref != 0 ? Json(request.ref) : Json(first_given({request.selector, request.text}));
    co_return success({{"action", "hover"}, {"target", target}});
  });
}

Async<Json> Lumivet::fill_form(std::vector<Json> fields) {
  co_return co_await _on_active_page([&](Page page) -> Async<Json> {
    Json results = Json::array();
    for (const Json& field : fields) {
      results.push_back(co_await guarded(
          _fill_field(page, field),
          [&](const std::exception& error) { return field_failure(field, error_text(error)); }));
    }
    co_return Json{{"success", std::all_of(results.begin(), results.end(), succeeded)},
                   {"action", "fill_form"},
                   {"results", results}};
  });
}

Async<Json> Lumivet::_fill_field(Page page, Json field) {
  const Json value = Arguments(field, "field").get<Json>("value", "");

  if (const Json& ref = member(field, "ref"); is_truthy(ref)) {
    const Json typed = co_await type_ref(ref_number(ref), read_as<std::string>(value, "text"));
    co_return Json{{"ref", ref}, {"success", succeeded(typed)}};
  }
  for (const auto& [key, description] : FIELD_KEYS) {
    const Json& given = member(field, key);
    if (!is_truthy(given)) continue;
    Typing request;
    request.*description = read_as<std::string>(given, key);
    co_await locate_field(page, request).fill(value_text(value), ACTION_TIMEOUT);
    co_return Json{{key, given}, {"success", true}};
  }
  co_return field_failure(field, "No ref/selector/label");
}

}  // namespace tavrel::lumivet

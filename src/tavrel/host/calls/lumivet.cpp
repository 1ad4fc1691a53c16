/*
 * Offers a web browser as calls, in four groups: tabs, numbered elements, elements found by
 * description, and the page as a whole. The groups share one Lumivet held in a Lazy, so a tab
 * opened by one call is there for the next. The numbers that the ref calls take come from a
 * snapshot, so one has to be seen before they are of use. Closing the browser is both a call and
 * the step at shutdown.
 */
#include "tavrel/pc/lumivet/lumivet.h"

#include "tavrel/host/components.h"

namespace tavrel::host {
namespace {

using lumivet::Lumivet;
using Text = const std::string&;
using lumivet::Milliseconds;

/// A tab by its identifier, by default the active one.
struct TabChoice {
  std::optional<std::string> tab_id;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("tab_id", &TabChoice::tab_id)};
  }
};

// Without a URL, new_tab passes an empty string on.
struct NewTab {
  std::optional<std::string> url;

  static constexpr auto fields() { return RecordFields{ARGUMENTS, field("url", &NewTab::url)}; }
};

// Ticking is the default; unticking a box takes an explicit false.
struct Ticking {
  bool checked = true;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("checked", &Ticking::checked)};
  }
};

// Kept apart from LoadWait, though the field is the same, because the two waits have different
// default constants.
struct TextWait {
  Milliseconds timeout = lumivet::TEXT_TIMEOUT;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("timeout", &TextWait::timeout)};
  }
};

// Counts in milliseconds, as the other waits of this component do.
struct LoadWait {
  Milliseconds timeout = lumivet::LOAD_TIMEOUT;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("timeout", &LoadWait::timeout)};
  }
};

// By default full_page is false, and the flag is handed to the screenshot as it is.
struct Picture {
  bool full_page = false;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("full_page", &Picture::full_page)};
  }
};

// `web` is a reference here, but [=] copies the Lazy it refers to, so the stored lambdas do not
// depend on the caller's local.
void add_tab_calls(Component& calls, const Lazy<Lumivet>& web) {
  // A missing tab_id becomes an empty string, which stands for the active tab. The two cases can
  // therefore not be told apart further on.
  calls.add(
      "navigate", "Loads a URL in the active tab, or in tab_id, and gives a snapshot.", {"url"},
      [=](Text url, const TabChoice& tab) { return web->navigate(url, tab.tab_id.value_or("")); });
  calls.add("new_tab", "Opens a tab and makes it the active one.", {},
            [=](const NewTab& tab) { return web->new_tab(tab.url.value_or("")); });
  calls.add("switch_tab", "Makes a tab the active one.", {"tab_id"},
            [=](Text tab_id) { return web->switch_tab(tab_id); });
  // Uses the same convention as navigate: no identifier, or an empty one, means the active tab.
  calls.add("close_tab", "Closes a tab, by default the active one.", {},
            [=](const TabChoice& tab) { return web->close_tab(tab.tab_id.value_or("")); });
  calls.add("list_tabs", "Lists the tabs.", {}, [=] { return web->list_tabs(); });
}

// These calls name an element by its number alone, so they carry no selector and no wait of their
// own. Calling snapshot first gives the numbers.
void add_ref_calls(Component& calls, const Lazy<Lumivet>& web) {
  calls.add("snapshot", "Shows the active tab as text, with numbered elements.", {},
            [=] { return web->snapshot(); });
  calls.add("click_ref", "Clicks a numbered element.", {"ref"},
            [=](int ref) { return web->click_ref(ref); });
  // The text is required and so stands apart from the options, which travel in their own record.
  calls.add("type_ref", "Types into a numbered field.", {"ref", "text"},
            [=](int ref, std::string text, lumivet::RefTyping options) {
              return web->type_ref(ref, std::move(text), options);
            });
  calls.add("select_ref", "Chooses an option of a numbered list.", {"ref", "value"},
            [=](int ref, Text value) { return web->select_ref(ref, value); });
  // Both directions share one call, so a caller states the wanted result and not a toggle.
  calls.add("check_ref", "Ticks or unticks a numbered box.", {"ref"},
            [=](int ref, Ticking ticking) { return web->check_ref(ref, ticking.checked); });
}

void add_element_calls(Component& calls, const Lazy<Lumivet>& web) {
  // No argument is required by name, because any of several descriptions will do; the request goes
  // on whole.
  calls.add("click",
            "Clicks the element that a selector, a text or a role describes, waiting up to "
            "timeout milliseconds for it.",
            {}, [=](lumivet::Click request) { return web->click(std::move(request)); });
  calls.add("type_text",
            "Fills a field, by default the one that has the focus, waiting up to timeout "
            "milliseconds for it.",
            {"text"}, [=](std::string text, lumivet::Typing request) {
              // The text is a required argument, yet type_text expects it inside the request, so
              // it is put there before the request is moved on.
              request.text = std::move(text);
              return web->type_text(std::move(request));
            });
  calls.add("hover", "Moves the pointer over the element that a selector, a text or a ref names.",
            {}, [=](lumivet::Hover request) { return web->hover(std::move(request)); });
  // The fields stay plain JSON because each may name its element by a different key, as the
  // summary shows.
  calls.add("fill_form",
            R"(Fills fields: [{"ref" | "selector" | "label" | "placeholder": ..., "value": ...}].)",
            {"fields"},
            [=](std::vector<Json> fields) { return web->fill_form(std::move(fields)); });
}

// These calls act on the page and not on a chosen element, and so take neither a ref nor a
// selector.
void add_page_calls(Component& calls, const Lazy<Lumivet>& web) {
  calls.add("press_key", "Presses a key, or a combination such as Control+a.", {"key"},
            [=](Text key) { return web->press_key(key); });
  calls.add("scroll", R"(Scrolls "down" or "up" by amount pixels, and gives a snapshot.)", {},
            [=](lumivet::Scroll request) { return web->scroll(std::move(request)); });
  calls.add("evaluate", "Runs JavaScript in the page, for 30 seconds at most, and gives its value.",
            {"js_code"}, [=](Text js_code) { return web->evaluate(js_code); });
  // Shares its shape with the call below, but waits for a text to show and not for the document to
  // load.
  calls.add("wait_for_text", "Waits up to timeout milliseconds until a text is shown.", {"text"},
            [=](Text text, TextWait wait) { return web->wait_for_text(text, wait.timeout); });
  calls.add("wait_for_navigation",
            "Waits up to timeout milliseconds until the page's document has loaded.", {},
            [=](LoadWait wait) { return web->wait_for_navigation(wait.timeout); });
  calls.add("screenshot", "Saves a picture of the page.", {},
            [=](Picture picture) { return web->screenshot(picture.full_page); });
}

}  // namespace

Component lumivet_calls(const EventSink& /*events*/) {
  Component calls{.name = "lumivet", .summary = "Reads and operates web pages in a browser."};
  // The four helpers take this by reference and their lambdas copy it, so it may end with this
  // function.
  const Lazy<Lumivet> web;

  add_tab_calls(calls, web);
  add_ref_calls(calls, web);
  add_element_calls(calls, web);
  add_page_calls(calls, web);
  calls.add("close", "Ends a launched browser, or disconnects from an attached one.", {},
            [=] { return web->close(); });

  // Tied to the Lazy and not to a Lumivet, because none need exist when the calls are set up.
  calls.shut_down = web.when_made(&Lumivet::close);
  return calls;
}

}  // namespace tavrel::host

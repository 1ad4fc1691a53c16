#include "tavrel/pc/orvane/orvane.h"

#include "tavrel/host/components.h"

namespace tavrel::host {
namespace {

struct WindowReading {
  std::optional<std::string> window_title;
  int max_depth = orvane::SNAPSHOT_DEPTH;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("window_title", &WindowReading::window_title),
                        field("max_depth", &WindowReading::max_depth)};
  }
};

struct Clicking {
  bool double_click = false;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("double_click", &Clicking::double_click)};
  }
};

}  // namespace

Component orvane_calls(const EventSink& /*events*/) {
  Component calls{.name = "orvane",
                  .summary = "Reads native windows as numbered text, and acts on the numbers."};
  const Lazy<orvane::Orvane> orvane;

  calls.add("snapshot",
            "Reads the window in front, or the one with that title, a dialog or file chooser "
            "too; says so when that window's application offers no accessibility tree.",
            {}, [=](WindowReading reading) {
              return orvane->snapshot(std::move(reading.window_title), reading.max_depth);
            });
  calls.add(
      "click_ref", "Clicks an element of the last snapshot.", {"ref"},
      [=](int ref, Clicking clicking) { return orvane->click_ref(ref, clicking.double_click); });
  calls.add("type_ref", "Types into an element of the last snapshot.", {"ref", "text"},
            [=](int ref, std::string text, orvane::Typing typing) {
              typing.text = std::move(text);
              return orvane->type_ref(ref, std::move(typing));
            });
  calls.add("select_ref", "Picks an item in a list of the last snapshot.", {"ref", "value"},
            [=](int ref, std::string value) { return orvane->select_ref(ref, std::move(value)); });
  calls.add("toggle_ref", "Flips a check box of the last snapshot.", {"ref"},
            [=](int ref) { return orvane->toggle_ref(ref); });
  calls.add("get_focused_window", "Names the window in front.", {},
            [=] { return orvane->get_focused_window(); });
  calls.add("list_windows", "Lists the visible windows.", {},
            [=] { return orvane->list_windows(); });
  calls.add("focus_window", "Brings the window with that title to the front.", {"title"},
            [=](std::string title) { return orvane->focus_window(std::move(title)); });
  calls.add("scroll_window", R"(Turns the wheel "up" or "down" by amount steps, at the pointer.)",
            {}, [=](orvane::Scroll scroll) { return orvane->scroll_window(std::move(scroll)); });
  calls.add("press_key", R"(Presses a key, or a combination such as "ctrl+s".)", {"key"},
            [=](std::string key) { return orvane->press_key(std::move(key)); });
  calls.more_help = [] {
    return std::string(
        "On Linux it reads windows, lists and focuses them, scrolls and presses keys, but does\n"
        "not act on their numbered elements: click_ref, type_ref, select_ref and toggle_ref are\n"
        "refused there. Point and type by coordinates with halvery.execute_action instead.");
  };
  return calls;
}

}  // namespace tavrel::host

#include "tavrel/pc/orvane/atspi.h"

#include <fmt/format.h>

#include <cstdlib>

#include "tavrel/base/arguments.h"
#include "tavrel/base/text.h"

namespace tavrel::orvane {
namespace {

constexpr std::string_view READER_HEAD = R"(
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

max_depth = {}
target_title = json.loads({})
target_windows = json.loads({})
)";

constexpr std::string_view READER_BODY = R"(
interactive_roles = {
    "push button", "check box", "combo box", "text", "link", "menu item", "menu bar",
    "radio button", "slider", "page tab", "tree item", "list item", "toggle button",
    "spin button", "entry", "password text",
}
context_roles = {
    "label", "status bar", "panel", "frame", "filler", "heading", "section", "paragraph",
}

def children(node):
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield child

def windows(*roles):
    for app in children(Atspi.get_desktop(0)):
        for window in children(app):
            if window.get_role_name() in roles:
                yield app, window

def has_state(node, *states, unreadable):
    try:
        present = node.get_state_set()
        return any(present.contains(state) for state in states)
    except Exception:
        return unreadable

def is_wanted(window):
    if target_title:
        return target_title.lower() in (window.get_name() or "").lower()
    return has_state(window, Atspi.StateType.ACTIVE, unreadable=False)

def find_window():
    for app, window in windows("frame", "window", "dialog"):
        if is_wanted(window):
            return app, window, window.get_name()
    if not target_title:
        for app, window in windows("frame", "window"):
            if window.get_name():
                return app, window, window.get_name()
    for target in target_windows:
        owned = [(app, window) for app, window in windows("frame", "window", "dialog")
                 if app.get_process_id() == target["pid"]]
        # The title matched no accessible name, so the unnamed window is the likeliest.
        owned.sort(key=lambda pair: bool(pair[1].get_name()))
        if owned:
            return owned[0][0], owned[0][1], owned[0][1].get_name() or target["title"]
    return None, None, None

def is_enabled(node):
    return has_state(node, Atspi.StateType.SENSITIVE, Atspi.StateType.ENABLED, unreadable=True)

def name_of(node):
    return node.get_name() or node.get_description() or ""

def value_of(node):
    try:
        value = node.get_value_iface()
        return "" if value is None else str(Atspi.Value.get_current_value(value))
    except Exception:
        return ""

elements = []
ref = 0

def visit(node, depth):
    global ref
    try:
        role = node.get_role_name() or ""
        if role in interactive_roles and is_enabled(node):
            name = name_of(node)
            ref += 1
            elements.append(dict(ref=ref, role=role, name=name, value=value_of(node), depth=depth))
        elif role in context_roles and (name := name_of(node)):
            elements.append(dict(ref=0, role=role, name=name, value="", depth=depth))
        if depth < max_depth:
            for child in children(node):
                visit(child, depth + 1)
    except Exception:
        pass  # An element may vanish while it is read; the rest of the window still counts.

app, window, window_name = find_window()
if window is None:
    print(json.dumps(dict(success=False, error="No window found")))
    sys.exit(0)
if max_depth >= 0:
    visit(window, 0)
print(json.dumps(dict(success=True, window=window_name or "Unknown",
                      app=app.get_name() or "", elements=elements, element_count=ref)))
)";

/// Without a session bus, the accessibility library would start one, and an accessibility bus on
/// it, in processes of their own that outlive the reading. An address that leads nowhere keeps it
/// from that; an accessibility bus that the desktop announces on its root window is still found.
constexpr const char* NO_SESSION_BUS = "unix:path=/dev/null";

Command python(std::string script) {
  // Keeps a json.py or gi.py in the working directory from being imported.
  Command command{.argv = {"python3", "-c", std::move(script)}, .env = {{"PYTHONSAFEPATH", "1"}}};
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') command.env["DBUS_SESSION_BUS_ADDRESS"] = NO_SESSION_BUS;
  return command;
}

}  // namespace

Command atspi_check_command() {
  return python("import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi");
}

Command atspi_read_command(std::string_view title, int max_depth, const Json& windows) {
  // JSON inside a string literal: read as a bare literal, a surrogate pair would stay two halves.
  const auto literal = [](const Json& value) { return dump_line(dump_line(value)); };
  return python(
      fmt::format(READER_HEAD, max_depth, literal(title), literal(windows)).append(READER_BODY));
}

Json render_atspi_report(const Json& report, RefTable& refs) {
  const Arguments fields(report, "report");
  if (!succeeded(report)) return report;

  const auto window = fields.get<std::string>("window");
  Listing listing(refs);
  listing.add_header(window);
  for (const Json& item : member(report, "elements")) {
    const Arguments element(item, "element");
    const auto depth = element.get<int>("depth");
    const auto role = element.get<std::string>("role");
    const auto name = element.get<std::string>("name");
    if (element.get<int>("ref") > 0) {
      listing.add_element(depth, role, {.role = role, .name = name},
                          element.get<std::string>("value"));
    } else if (!name.empty()) {
      listing.add_label(depth, role, first_chars(name, LABEL_LIMIT));
    }
  }
  return listing.result(window, "linux_atspi");
}

}  // namespace tavrel::orvane

#include "tavrel/pc/orvane/atspi.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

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
any_named = {}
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

def top_levels():
    for app in children(Atspi.get_desktop(0)):
        for window in children(app):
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

def owned_window(target):
    owned = [(app, window) for app, window in top_levels()
             if app.get_process_id() == target["pid"]]
    # The X window's name may differ from the accessible name of its window, as a message
    # dialog's does, or the accessible name may be empty. A window named after one of the
    # process's other X windows is one of those.
    alike = [pair for pair in owned if pair[1].get_name() == target["title"]]
    unclaimed = [pair for pair in owned if (pair[1].get_name() or "") not in target["others"]]
    unclaimed.sort(key=lambda pair: not has_state(pair[1], Atspi.StateType.SHOWING,
                                                  unreadable=True))
    return (alike + unclaimed or [(None, None)])[0]

def find_window():
    # Any top level counts, whatever its role: alerts and file choosers are windows too.
    for app, window in top_levels():
        if is_wanted(window):
            return app, window, window.get_name()
    for target in target_windows:
        app, window = owned_window(target)
        if window is not None:
            return app, window, target["title"]
    if any_named and not target_title:
        for app, window in top_levels():
            if window.get_role_name() in ("frame", "window") and window.get_name():
                return app, window, window.get_name()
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

/// Fails with the reason as its last line of standard error.
constexpr const char* CHECK_SCRIPT = R"(
import sys
try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except Exception as error:
    sys.exit(str(error))
)";

/// Where the system keeps its own Python, which a virtual environment or pyenv may hide.
const fs::path SYSTEM_PYTHON = "/usr/bin/python3";

Command python(const fs::path& program, std::string script) {
  // Keeps a json.py or gi.py in the working directory from being imported.
  Command command{.argv = {program.string(), "-c", std::move(script)},
                  .env = {{"PYTHONSAFEPATH", "1"}}};
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') command.env["DBUS_SESSION_BUS_ADDRESS"] = NO_SESSION_BUS;
  return command;
}

/// What `program` lacks to read the tree; nothing when it lacks nothing.
Async<std::optional<std::string>> lack_of(ProcessRunner& runner, const fs::path& program) {
  try {
    const ProcessResult checked = co_await runner.run(python(program, CHECK_SCRIPT), 5s);
    if (checked.ok()) co_return std::nullopt;
    const std::string errors = decode_lossy(checked.errors);
    const std::vector<std::string_view> said = split_lines(trim(errors));
    if (said.empty()) co_return fmt::format("ended with status {}", checked.exit_code);
    co_return std::string(said.back());
  } catch (const TimeoutError&) {
    co_return "gave no answer within 5 s";
  } catch (const std::exception& error) {
    co_return error.what();
  }
}

}  // namespace

Async<AtspiPython> find_atspi_python(ProcessRunner& runner) {
  std::vector<fs::path> candidates = runner.find_all("python3");
  if (std::ranges::none_of(candidates, [](const fs::path& found) {
        return is_same_program(found, SYSTEM_PYTHON);
      })) {
    candidates.push_back(SYSTEM_PYTHON);
  }
  AtspiPython found;
  for (const fs::path& candidate : candidates) {
    const std::optional<std::string> lack = co_await lack_of(runner, candidate);
    if (!lack) {
      found.program = candidate;
      break;
    }
    found.lacking.push_back(fmt::format("{} ({})", candidate.string(), *lack));
  }
  co_return found;
}

Command atspi_read_command(const fs::path& python_program, const AtspiRequest& request) {
  // JSON inside a string literal: read as a bare literal, a surrogate pair would stay two halves.
  const auto literal = [](const Json& value) { return dump_line(dump_line(value)); };
  return python(python_program,
                fmt::format(READER_HEAD, request.max_depth, literal(request.title),
                            literal(request.windows), request.any_named ? "True" : "False")
                    .append(READER_BODY));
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

#include "tavrel/skills/skarn/context_help.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>

#include "tavrel/base/text.h"
#include "tavrel/platform/python/interpreter.h"
#include "tavrel/skills/skarn/bindings.h"

namespace tavrel::skarn {
namespace {

/// What an operation does and gives, beside the signature that its binding has.
struct Described {
  std::string_view name;
  bool awaited;
  std::string_view does;
};

constexpr Described CONTEXT[] = {
    {"skill_name", false, "the skill's name"},
    {"log", false, "adds \"[HH:MM:SS] message\" to the run log, which the result's logs show"},
    {"get_logs", false, "gives a copy of the run log"},
    {"save_state", false,
     "keeps value under key across runs, in ~/.tavrel/skill_state/<skill>.json; one that JSON "
     "cannot hold is kept as its str"},
    {"load_state", false, "gives the value kept under key, or default"},
    {"clear_state", false, "forgets every value kept"},
    {"cleanup", true, "closes the browser, as the runner does after run"},
    {"llm_ask", true,
     "gives the model's reply to prompt, with system as its instruction; needs OPENAI_API_KEY"},
    {"llm_json", true,
     "the same, read as JSON (from a ```json block if there is one): a dict, None for null, or "
     "{'raw_response': reply, 'parse_error': True}"},
    {"browser_open", true,
     "starts the headless browser from the saved session if need be, and gives its page"},
    {"browser_navigate", true, "loads url, waiting up to 30 s, and then 1 s more"},
    {"browser_click", true, "clicks what the CSS selector names, waiting up to timeout ms"},
    {"browser_type", true, "fills what selector names with text, waiting up to timeout ms"},
    {"browser_evaluate", true, "runs JavaScript in the page and gives its value"},
    {"browser_get_text", true, "gives the page's visible text"},
    {"browser_wait", true, "waits up to timeout ms for selector to match"},
    {"browser_screenshot", true, "saves <name>.png in the output directory and gives its path"},
    {"browser_upload", true, "puts the file into the file input that selector names"},
    {"browser_save_session", true,
     "keeps the cookies and storage for the browsers of later runs, of every skill"},
    {"browser_close", true, "closes the browser; a later browser call opens a new one"},
    {"write_file", false,
     "writes content as UTF-8 and gives the path; a relative one is in the output directory, "
     "~/.tavrel/skill_output/<skill>/, whose files the result lists"},
    {"read_file", false, "gives a text file's content; a relative path is in the output directory"},
    {"create_document", false,
     "writes a \"txt\", \"md\" or \"docx\" document in the output directory and gives its path; "
     "without filename, it is made from the title"},
    {"shell", true,
     "runs a command line and gives, once its shell has ended, what it printed, standard error "
     "after standard output, whatever its exit status, but not what a command that it left in "
     "the background prints later; or \"[TIMEOUT] ...\" after timeout seconds, or "
     "\"[ERROR] ...\""},
};

constexpr Described PAGE[] = {
    {"url", false, "the page's address"},
    {"title", true, "gives the page's title"},
    {"goto", true, "loads url; timeout in ms, None for the browser's usual limit"},
    {"click", true, "clicks what selector names"},
    {"fill", true, "fills what selector names with value"},
    {"evaluate", true, "runs JavaScript and gives its value"},
    {"wait_for_selector", true, "waits for selector to match"},
    {"screenshot", true, "gives the picture as PNG bytes, and saves it at path if given"},
    {"set_input_files", true, "puts a file into a file input"},
    {"close", true, "closes the page"},
};

/// "name(parameters)" from the first signature in a binding's docstring, without `self` and the
/// kind of its result.
std::string signature_of(std::string_view name, std::string_view doc) {
  std::string_view line = doc.substr(0, doc.find('\n'));
  if (contains(doc, "\nOverloaded function.")) {  // The first overload is the one to call.
    const std::size_t first = doc.find("1. ");
    line = doc.substr(first + 3, doc.find('\n', first) - first - 3);
  }
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  std::vector<std::string> parameters;
  for (const std::string_view parameter : split(line.substr(open + 1, close - open - 1), ", ")) {
    if (!parameter.starts_with("self")) parameters.emplace_back(parameter);
  }
  return fmt::format("{}({})", name, join(parameters, ", "));
}

/// The public members of `type`, in the order in which they were bound.
std::vector<std::pair<std::string, py::object>> members_of(const py::handle& type) {
  std::vector<std::pair<std::string, py::object>> members;
  for (const auto& [key, value] : py::dict(type.attr("__dict__"))) {
    std::string name = key.cast<std::string>();
    if (!name.starts_with('_'))
      members.emplace_back(std::move(name), py::reinterpret_borrow<py::object>(value));
  }
  return members;
}

std::string lines_for(const py::handle& type, std::string_view owner,
                      std::span<const Described> described) {
  std::string text;
  std::set<std::string_view> bound;
  for (const auto& [name, member] : members_of(type)) {
    const auto found = std::ranges::find(described, name, &Described::name);
    if (found == described.end()) {
      throw std::logic_error(fmt::format("{}.{} is bound but not described", owner, name));
    }
    bound.insert(found->name);
    const bool property = py::isinstance(member, py::module_::import("builtins").attr("property"));
    const std::string call =
        property ? name : signature_of(name, member.attr("__doc__").cast<std::string>());
    text += fmt::format("\n  {}{}.{}\n      {}", found->awaited ? "await " : "", owner, call,
                        found->does);
  }
  for (const Described& each : described) {
    if (!bound.contains(each.name)) {
      throw std::logic_error(fmt::format("{}.{} is described but not bound", owner, each.name));
    }
  }
  return text;
}

}  // namespace

std::string context_help() {
  const python::Gil gil;
  const py::module_ module = bound_module();
  return "The ctx of a skill's run(ctx, params), and what it gives:" +
         lines_for(module.attr("TavrelContext"), "ctx", CONTEXT) +
         "\n\nThe page that ctx.browser_open() gives:" +
         lines_for(module.attr("Page"), "page", PAGE);
}

}  // namespace tavrel::skarn

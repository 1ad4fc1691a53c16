/// The part of `Page` that speaks the DevTools protocol: the accessibility tree and its nodes.
#include <fmt/format.h>

#include <unordered_map>

#include "tavrel/base/identifiers.h"
#include "tavrel/platform/browser/connection.h"
#include "tavrel/platform/browser/page.h"
#include "tavrel/platform/browser/script_value.h"

namespace tavrel::browser {
namespace {

// DevTools and the driver hold a page's objects under names that mean nothing to each other. So
// DevTools leaves the element in a slot of the driver's own isolated world, which page scripts
// cannot reach, and a selector engine that runs in that world takes it from there.
constexpr auto NODE_ENGINE = "tavrel-node";
constexpr auto NODE_ENGINE_SOURCE = R"(({
  queryAll(root, slot) {
    const element = globalThis[slot];
    delete globalThis[slot];
    return element ? [element] : [];
  },
}))";
constexpr auto LEAVE_ELEMENT = R"(function (slot) {
  if (this.isConnected) globalThis[slot] = this;
  return this.isConnected;
})";
/// The driver's name for the isolated world in which it runs its own scripts on a page.
constexpr auto DRIVER_WORLD = "__playwright_utility_world_";

std::string text_of(const Json& holder, std::string_view key) {
  const Json& value = member(member(holder, key), "value");
  if (value.is_string()) return value;
  return value.is_null() ? std::string() : value.dump();
}

AccessibleNode read_node(const Json& description) {
  AccessibleNode node;
  if (is_truthy(member(description, "ignored"))) return node;
  node.role = text_of(description, "role");
  node.name = text_of(description, "name");
  node.value = text_of(description, "value");
  node.node = description.value("backendDOMNodeId", NodeId{0});
  for (const Json& property : member(description, "properties")) {
    node.properties.emplace(property.at("name"), text_of(property, "value"));
  }
  return node;
}

AccessibilityTree read_tree(const Json& descriptions) {
  const auto id_of = [](const Json& id) {
    return std::string_view(*id.get_ptr<const std::string*>());
  };

  AccessibilityTree tree;
  std::unordered_map<std::string_view, std::size_t> places;
  for (const Json& description : descriptions) {
    places.emplace(id_of(description.at("nodeId")), tree.size());
    tree.push_back(read_node(description));
  }
  for (std::size_t place = 0; place < tree.size(); ++place) {
    for (const Json& id : member(descriptions[place], "childIds")) {
      // Taking the place out gives each node one parent, whatever the list says.
      const auto child = places.extract(id_of(id));
      if (child && child.mapped() != 0) tree[place].children.push_back(child.mapped());
    }
  }
  return tree;
}

}  // namespace

Async<AccessibilityTree> Page::accessibility_tree() const {
  const Json result = co_await devtools("Accessibility.getFullAXTree");
  co_return read_tree(member(result, "nodes"));
}

Async<> prepare_element_lookup(const Remote& context) {
  co_await context.perform(
      "registerSelectorEngine",
      {{"selectorEngine",
        {{"name", NODE_ENGINE}, {"source", NODE_ENGINE_SOURCE}, {"contentScript", true}}}});
}

Async<std::optional<Locator>> Page::element(NodeId node, std::uint64_t in_document) const {
  const std::string slot = "__tavrel_" + random_id(12);
  try {
    const auto world = co_await _driver_world();
    if (!world) co_return std::nullopt;
    const Json found = co_await devtools("DOM.resolveNode",
                                         {{"backendNodeId", node}, {"executionContextId", *world}});
    const Json& object = found.at("object").at("objectId");
    const Json left = co_await devtools("Runtime.callFunctionOn",
                                        {{"objectId", object},
                                         {"functionDeclaration", LEAVE_ELEMENT},
                                         {"arguments", Json::array({{{"value", slot}}})}});
    co_await devtools("Runtime.releaseObject", {{"objectId", object}});
    if (member(member(left, "result"), "value") != true) co_return std::nullopt;

    const Json taken = co_await _frame.call(
        "querySelector", {{"selector", fmt::format("{}={}", NODE_ENGINE, slot)}, {"strict", true}});
    if (!taken.contains("element")) co_return std::nullopt;
    const Remote handle = _frame.at(taken.at("element"));
    const Locator element(handle);
    if (handle.state().type == "ElementHandle" && document() == in_document) co_return element;
  } catch (const BrowserError&) {
    if (is_closed()) throw;
  }
  co_return std::nullopt;
}

Async<std::optional<std::int64_t>> Page::_driver_world() const {
  if (_page.state().main_frame_id.empty()) {
    const Json frames = co_await devtools("Page.getFrameTree");
    _page.state().main_frame_id = frames.at("frameTree").at("frame").at("id");
  }
  // The session is told of every context as it starts to report them, and then of no more.
  co_await devtools("Runtime.disable");
  _session().state().execution_contexts.clear();
  co_await devtools("Runtime.enable");
  const std::vector<Json> contexts = _session().state().execution_contexts;
  co_await devtools("Runtime.disable");

  const std::string name = DRIVER_WORLD + _page.guid();
  const std::string& frame = _page.state().main_frame_id;
  for (const Json& context : contexts) {
    if (member(context, "name") == name && member(member(context, "auxData"), "frameId") == frame) {
      co_return context.at("id").get<std::int64_t>();
    }
  }
  co_return std::nullopt;
}

Remote Page::_session() const { return _page.at(_page.state().devtools_session); }

Async<Json> Page::devtools(std::string method, Json params) const {
  if (_page.state().devtools_session.is_null()) {
    const Remote context = _page.at({{"guid", _page.state().parent}});
    const Json opened =
        co_await context.call("newCDPSession", {{"page", {{"guid", _page.guid()}}}});
    _page.state().devtools_session = opened.at("session");
  }
  const Remote session = _session();
  Json reply =
      co_await session.call("send", {{"method", std::move(method)}, {"params", std::move(params)}});
  co_return std::move(reply["result"]);
}

}  // namespace tavrel::browser

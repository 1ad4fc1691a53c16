/*
 * Applies the driver's events to a map of objects by guid, in which parents and children refer to
 * each other by guid as well. `apply` sorts the events: creation, adoption and disposal change the
 * tree, and others update the frame or DevTools session that they name. `_set_parent` keeps both
 * sides of each link in step.
 */
#include "tavrel/platform/browser/objects.h"

#include <utility>

#include "tavrel/platform/browser/errors.h"

namespace tavrel::browser {
namespace {

void update_frame(RemoteObject& frame, std::string_view event, const Json& params) {
  if (event == "navigated" && !params.contains("error")) {
    params.at("url").get_to(frame.url);
    // A navigation within the document, such as to a fragment, changes the address but not this
    // count.
    if (params.contains("newDocument")) ++frame.document;
  } else if (event == "loadstate") {
    if (params.contains("add")) frame.load_states.insert(params["add"].get<std::string>());
    if (params.contains("remove")) frame.load_states.erase(params["remove"].get<std::string>());
  }
}

/// Keeps count of a page's script contexts, while the session reports on them.
void update_session(RemoteObject& session, std::string_view event, const Json& params) {
  // The driver wraps each DevTools event in one of its own, with the real name and details inside.
  if (event != "event") return;
  const Json& method = member(params, "method");
  const Json& details = member(params, "params");
  std::vector<Json>& contexts = session.execution_contexts;
  if (method == "Runtime.executionContextCreated") {
    contexts.push_back(member(details, "context"));
  } else if (method == "Runtime.executionContextDestroyed") {
    const Json& id = member(details, "executionContextId");
    std::erase_if(contexts, [&](const Json& context) { return member(context, "id") == id; });
  } else if (method == "Runtime.executionContextsCleared") {
    contexts.clear();
  }
}

}  // namespace

void ObjectTree::apply(const Json& event) {
  const std::string guid = event.at("guid");
  const std::string method = event.at("method");
  const Json& params = member(event, "params");

  if (method == "__create__") {
    _create(guid, params);
  } else if (method == "__adopt__") {
    // Here the event's own guid is the new parent, and the parameters name the child.
    _set_parent(params.at("guid"), guid);
  } else if (method == "__dispose__") {
    // Unlinked first, or the parent would go on listing a guid that `get` in `children` then
    // throws for.
    _set_parent(guid, {});
    _dispose(guid);
  } else if (RemoteObject* object = find(guid); object == nullptr) {
    // An event for an object that we do not hold is dropped.
    return;
  } else if (object->type == "Frame") {
    update_frame(*object, method, params);
  } else if (object->type == "CDPSession") {
    update_session(*object, method, params);
  }
}

RemoteObject* ObjectTree::find(const std::string& guid) {
  const auto found = _objects.find(guid);
  return found == _objects.end() ? nullptr : &found->second;
}

RemoteObject& ObjectTree::get(const std::string& guid) {
  RemoteObject* object = find(guid);
  if (object == nullptr) throw BrowserError("Target page, context or browser has been closed");
  return *object;
}

std::vector<std::string> ObjectTree::children(const std::string& guid, std::string_view type) {
  const RemoteObject* parent = find(guid);
  if (parent == nullptr) return {};
  // A copy, so that filtering by type leaves the tree as it is.
  std::vector<std::string> found = parent->children;
  std::erase_if(found, [&](const std::string& child) { return get(child).type != type; });
  return found;
}

void ObjectTree::_create(const std::string& parent, const Json& params) {
  const std::string guid = params.at("guid");
  RemoteObject& object = _objects[guid];
  params.at("type").get_to(object.type);
  object.initializer = params.at("initializer");
  if (object.type == "Frame") {
    object.initializer.at("url").get_to(object.url);
    object.initializer.at("loadStates").get_to(object.load_states);
  } else if (object.type == "Page") {
    const Json& opener = member(member(object.initializer, "opener"), "guid");
    // Inherited at creation, so it passes down a chain of popups, provided that the opener is
    // still in the tree.
    object.ours = opener.is_string() && find(opener) != nullptr && find(opener)->ours;
  }
  _set_parent(guid, parent);
}

void ObjectTree::_set_parent(const std::string& guid, const std::string& parent) {
  RemoteObject* object = find(guid);
  if (object == nullptr) return;
  // Removed before it is added: an object adopted by its present parent moves to the end of the
  // list and is not listed twice.
  if (RemoteObject* former = find(object->parent)) std::erase(former->children, guid);
  object->parent = parent;
  if (RemoteObject* present = find(parent)) present->children.push_back(guid);
}

void ObjectTree::_dispose(const std::string& guid) {
  // Taken out of the map before the recursion, so the list of children stays valid while the map
  // changes.
  const auto removed = _objects.extract(guid);
  if (removed.empty()) return;
  for (const std::string& child : removed.mapped().children) _dispose(child);
}

}  // namespace tavrel::browser

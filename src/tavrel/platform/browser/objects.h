/// Our mirror of the driver's objects, kept up to date from its events.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tavrel/base/json.h"

namespace tavrel::browser {

struct RemoteObject {
  std::string type;
  Json initializer;
  std::string parent;
  std::vector<std::string> children;  ///< Oldest first.

  // Of a frame.
  std::string url;
  std::set<std::string> load_states;
  std::uint64_t document = 0;  ///< Goes up with each document that the frame loads.

  // Of a page.
  Json devtools_session;      ///< A reference to it, once one has been opened.
  std::string main_frame_id;  ///< As DevTools names it, once asked.
  bool ours = false;          ///< Opened by this layer, or by such a page.

  // Of a DevTools session: the script contexts that it has been told of, while it is told.
  std::vector<Json> execution_contexts;
};

class ObjectTree {
 public:
  void apply(const Json& event);
  void clear() { _objects.clear(); }

  /// Null for an object that has gone. The pointer is good until the next suspension.
  [[nodiscard]] RemoteObject* find(const std::string& guid);

  /// Like `find`, but throws `BrowserError`.
  [[nodiscard]] RemoteObject& get(const std::string& guid);

  [[nodiscard]] std::vector<std::string> children(const std::string& guid, std::string_view type);

 private:
  void _create(const std::string& parent, const Json& params);
  void _set_parent(const std::string& guid, const std::string& parent);
  void _dispose(const std::string& guid);

  std::unordered_map<std::string, RemoteObject> _objects;
};

}  // namespace tavrel::browser

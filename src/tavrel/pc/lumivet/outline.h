/// Turns a page's accessibility tree into the text that the model reads, and the refs in it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "tavrel/platform/browser/accessibility.h"

namespace tavrel::lumivet {

/// How an element is found again.
struct ElementPath {
  browser::NodeId node = 0;
  std::size_t position = 0;  ///< Among the elements of the same role and name, from 0.
};

struct BrowserRefEntry {
  std::string role;
  std::string name;
  std::string value;
  ElementPath path;
};

/// By ref number, from 1.
using RefMap = std::map<int, BrowserRefEntry>;

struct Outline {
  /// One line for each element, in document order:
  ///
  ///     heading: Sign in
  ///     [1] textbox "Email" value="ann@example.org"
  ///     [2] checkbox "Remember me" checked
  std::string text;
  RefMap refs;
};

/// `tree` must not be empty.
Outline outline_of(const browser::AccessibilityTree& tree);

/// The node that has taken the place of `lost`, an entry of `before`, on a page that was rendered
/// anew: the one of the same role, name and position among its namesakes. Nothing when that could
/// be another item's, because namesakes have gone or the node had a ref of its own.
std::optional<browser::NodeId> find_counterpart(const BrowserRefEntry& lost, const RefMap& before,
                                                const RefMap& now);

}  // namespace tavrel::lumivet

/// A page's accessibility tree, as the browser itself computes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrel::browser {

/// Names a DOM node within one document. In another document it may name any other node.
using NodeId = std::int64_t;

struct AccessibleNode {
  /// An ARIA role, or one of Chromium's own such as "StaticText". Empty for a node that only
  /// holds others.
  std::string role;
  std::string name;
  std::string value;  ///< Masked, for a password.
  /// Such as "checked": "mixed" or "disabled": "true".
  std::map<std::string, std::string, std::less<>> properties;
  NodeId node = 0;                    ///< 0 when no DOM node stands behind it.
  std::vector<std::size_t> children;  ///< Places in the tree's list, in document order.
};

/// The root comes first. Empty when the page has no tree.
using AccessibilityTree = std::vector<AccessibleNode>;

}  // namespace tavrel::browser

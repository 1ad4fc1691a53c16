/// Turns the objects of Python's `ast` module into our own nodes.
#pragma once

#include <pybind11/pytypes.h>

#include <vector>

#include "tavrel/workers/tessik/tree.h"

namespace tavrel::tessik {

/// The nodes under `root`, breadth first. Needs a `python::Gil`. It does not recurse, so no tree
/// is too deep for it.
std::vector<Node> read_tree(pybind11::handle root);

}  // namespace tavrel::tessik

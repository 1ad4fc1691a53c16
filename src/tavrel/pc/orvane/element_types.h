/// Which kinds of element get a ref, and which are shown only for their text.
#pragma once

#include <string_view>

namespace tavrel::orvane {

/// Both take a type as its platform spells it, and mind the case: "text" is an input field, while
/// "Text" is a label.
bool is_interactive_type(std::string_view type);
bool is_context_type(std::string_view type);

}  // namespace tavrel::orvane

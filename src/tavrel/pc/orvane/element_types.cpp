/*
 * Answers both questions by exact, case-sensitive lookup in two fixed tables, each holding the
 * Windows, macOS and AT-SPI2 spellings side by side, so a caller need not say which platform a
 * type comes from.
 */
#include "tavrel/pc/orvane/element_types.h"

#include <algorithm>
#include <array>

namespace tavrel::orvane {
namespace {

// Each platform's spelling needs its own entry, to the letter: "MenuItem", "AXMenuItem" and "menu
// item" are three.
constexpr auto INTERACTIVE_TYPES = std::to_array<std::string_view>(
    {// Windows
     "Button", "CheckBox", "ComboBox", "Edit", "Hyperlink", "ListItem", "MenuItem", "MenuBar",
     "Menu", "RadioButton", "Slider", "Spinner", "Tab", "TabItem", "TreeItem", "DataItem",
     "Document", "SplitButton", "ToolBar",
     // macOS
     "AXButton", "AXCheckBox", "AXComboBox", "AXTextField", "AXLink", "AXMenuItem", "AXMenuBar",
     "AXRadioButton", "AXSlider", "AXTabGroup", "AXTextArea", "AXPopUpButton",
     // AT-SPI2
     "push button", "check box", "combo box", "text", "link", "menu item", "menu bar",
     "radio button", "slider", "page tab", "tree item", "list item"});

// No spelling stands in both tables. A type in neither, such as "Image", gets false from both
// functions.
constexpr auto CONTEXT_TYPES = std::to_array<std::string_view>(
    {// Windows
     "Text", "StatusBar", "Header", "HeaderItem", "Group", "TitleBar", "Window", "Pane",
     // macOS
     "AXStaticText", "AXGroup", "AXWindow", "AXScrollArea",
     // AT-SPI2
     "label", "status bar", "panel", "frame", "filler"});

}  // namespace

bool is_interactive_type(std::string_view type) {
  return std::ranges::count(INTERACTIVE_TYPES, type) > 0;
}

bool is_context_type(std::string_view type) { return std::ranges::count(CONTEXT_TYPES, type) > 0; }

}  // namespace tavrel::orvane

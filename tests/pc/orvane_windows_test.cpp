/*
 * Tests the Windows branch of Orvane on any host against a fake UI Automation tree, which plays
 * either of two clients. The Windows helper builds one window, takes a snapshot of it and so hands
 * out the refs that the tests then use. What happens is recorded in two places: the tree's actions
 * hold what was done through the client, and the desktop's events hold the mouse and keyboard
 * input used as a fallback. Comparing both shows which way Orvane took and that nothing was done
 * twice.
 */
#include "support/expect.h"
#include "support/log_capture.h"
#include "support/recording_desktop.h"
#include "tavrel/pc/orvane/orvane.h"
#include "uia_tree.h"

namespace tavrel::orvane {
namespace {

using native::UiaFlavour;
using test::UiaNode;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;
using Texts = std::vector<std::string>;

constexpr UiaFlavour PYWINAUTO = UiaFlavour::PYWINAUTO;
constexpr UiaFlavour UIAUTOMATION = UiaFlavour::UIAUTOMATION;

/// A Windows with one client and the window "Editor", of which a snapshot has been taken.
struct Windows {
  // The loader captures this, so a Windows must stay where it was built. It hands out the tree for
  // one flavour and null for the other, which makes Orvane see a single client.
  Windows(UiaFlavour flavour, std::vector<UiaNode> elements)
      : orvane({.system = OperatingSystem::WINDOWS,
                .desktop = desktop,
                .load_uia = [this, flavour](UiaFlavour asked) {
                  return asked == flavour ? tree : nullptr;
                }}) {
    tree->type_suffix = flavour == UIAUTOMATION ? "Control" : "";
    // Room for the windows that tests add later. Without it, adding one could move the nodes that
    // earlier refs may point into.
    tree->windows.reserve(4);
    tree->windows.push_back({.type = "Dialog", .name = "Editor", .children = std::move(elements)});
    snapshot = run(orvane.snapshot());
  }

  // The tree and the desktop come before orvane, whose initialiser uses them.
  std::shared_ptr<test::UiaTree> tree = std::make_shared<test::UiaTree>();
  test::RecordingDesktop desktop;
  Orvane orvane;
  Json snapshot;
};

// Wraps the node in the given number of parents, so nested(8, button) puts the button eight levels
// below where the result is placed; 0 returns the node as it is.
UiaNode nested(int levels, UiaNode node) {
  while (levels-- > 0) node = {.type = "Custom", .children = {node}};
  return node;
}

TEST(OrvaneOnWindows, NumbersEnabledElementsAndShowsLabels) {
  // One element for each rule of the listing: missing names, long values, an id and value that
  // repeat the name, a disabled parent, blank and long text, and the limit on depth.
  Windows windows(
      PYWINAUTO,
      {{.type = "Button"},
       {.type = "Edit", .name = "Name", .id = "name_box", .value = std::string(150, 'v')},
       {.type = "Edit", .name = "Same", .id = "Same", .value = "Same"},
       {.type = "Menu", .enabled = false, .children = {{.type = "MenuItem", .name = "Open"}}},
       {.type = "Text", .name = " \t"},
       {.type = "Text", .name = std::string(201, 't')},
       nested(8, {.type = "Button", .name = "Deep"}),
       nested(9, {.type = "Button", .name = "Too deep"})});

  // The value is cut from 150 characters to 100, and the text from 201 to 200 with dots added. The
  // disabled menu gets no line, but its item does. The button under eight parents is kept and the
  // one under nine is not. Indentation is two spaces at the first level but only eight at the
  // eighth, so it does not grow by two throughout.
  const std::string text = fmt::format(R"(Window: Editor [Dialog]

[1] button
[2] edit "Name" value="{}" (id: name_box)
[3] edit "Same"
  [4] menuitem "Open"
text: {}...
        [5] button "Deep")",
                                       std::string(100, 'v'), std::string(200, 't'));
  EXPECT_EQ(windows.snapshot, success({{"window", "Editor"},
                                       {"snapshot", text},
                                       {"element_count", 5},
                                       {"hint",
                                        "Use ref numbers to interact: desktop_click_ref(1), "
                                        "desktop_type_ref(2, 'text'), etc."}}));
  // A limit below zero leaves out even the window's direct children, so only the heading remains.
  EXPECT_EQ(run(windows.orvane.snapshot("", -1))["snapshot"], "Window: Editor [Dialog]\n");
}

TEST(OrvaneOnWindows, AnUnreadableElementCostsOnlyItsOwnSubtree) {
  const UiaNode inner{.type = "Button", .name = "Inner"};
  // An element whose name cannot be read is lost along with its child. One whose children cannot
  // be read keeps its own line and loses just the child.
  const std::vector<UiaNode> elements{
      {.type = "Button", .name = "No name", .broken = {"name"}, .children = {inner}},
      {.type = "Button", .name = "No id", .enabled = false, .broken = {"id"}},
      {.type = "Edit", .name = "Shut", .broken = {"children", "value"}, .children = {inner}},
      {.type = "Spinner", .value = "7"}};

  // The two clients differ on the rest: the first lists the disabled button whose id fails and
  // shows no value for the spinner, while the second drops that button and shows the value. The
  // window's type in brackets appears with the first client only.
  EXPECT_EQ(Windows(PYWINAUTO, elements).snapshot["snapshot"],
            "Window: Editor [Dialog]\n\n[1] button \"No id\"\n[2] edit \"Shut\"\n[3] spinner");
  EXPECT_EQ(Windows(UIAUTOMATION, elements).snapshot["snapshot"],
            "Window: Editor\n\n[1] edit \"Shut\"\n[2] spinner value=\"7\"");
}

TEST(OrvaneOnWindows, RefsLastUntilASnapshotFindsItsWindow) {
  const test::LogCapture log;
  Windows windows(PYWINAUTO, {{.type = "Button", .name = "OK"}});
  Orvane& orvane = windows.orvane;
  windows.tree->windows.push_back({.name = "Calc x86"});
  // Zero means that no window is in front.
  windows.tree->foreground = 0;

  EXPECT_EQ(run(orvane.snapshot()), failure("No foreground window found"));
  EXPECT_EQ(run(orvane.snapshot("Paint")), failure("No window found matching: Paint"));
  // Titles are regular expressions with this client, so the open bracket is an error in the
  // pattern, which is logged and returned as a failure.
  EXPECT_FALSE(succeeded(run(orvane.snapshot("Calc ("))));
  EXPECT_THAT(log.lines(),
              Contains(StartsWith("error tavrel.pc.desktop: Desktop snapshot failed: ")));
  // Three failed snapshots have gone by, and the first one's ref must still work.
  EXPECT_TRUE(succeeded(run(orvane.click_ref(1, false))));

  // The pattern matches in the middle of "Calc x86". This snapshot succeeds, so its refs replace
  // the old ones, and as the window has no elements, ref 1 is gone.
  EXPECT_EQ(run(orvane.snapshot("lc.x"))["window"], "Calc x86");
  EXPECT_EQ(run(orvane.click_ref(1, false)),
            failure("Ref [1] not found. Take a new desktop_snapshot() to get current refs."));
  EXPECT_EQ(run(orvane.toggle_ref(0)), failure("Ref [0] not found."));
}

TEST(OrvaneOnWindows, ClicksAndTogglesByPatternAndElseByMouse) {
  for (const UiaFlavour flavour : {PYWINAUTO, UIAUTOMATION}) {
    const std::set<std::string> both{"invoke", "toggle"};
    // A has working patterns, B has none, and C claims them but fails when they are used. B and C
    // must both end in a plain click.
    Windows windows(flavour, {{.type = "Button", .name = "A", .patterns = both},
                              {.type = "Button", .name = "B"},
                              {.type = "Button", .name = "C", .patterns = both, .broken = both}});
    for (const int ref : {1, 2, 3}) {
      EXPECT_EQ(run(windows.orvane.click_ref(ref, false))["action"], "click");
      EXPECT_EQ(run(windows.orvane.toggle_ref(ref))["action"], "toggle");
    }
    // A double click goes by mouse even where the element offers a pattern.
    EXPECT_EQ(run(windows.orvane.click_ref(1, true))["action"], "double_click");
    EXPECT_THAT(windows.tree->actions, ElementsAre("A: invoke", "A: toggle", "B: click", "B: click",
                                                   "C: click", "C: click", "A: double_click"));
  }
}

TEST(OrvaneOnWindows, ClicksTheCentreWhenTheElementRefuses) {
  Windows windows(PYWINAUTO, {{.type = "Button", .name = "A", .broken = {"double_click"}},
                              {.type = "Button", .broken = {"click", "rectangle"}}});

  // With edges at -9, 20, 0 and 41, as the fake window reports them in a later test, the centre is
  // -4.5 and 30.5, rounded down to -5 and 30. Rounding towards zero would give -4 and miss this
  // expectation.
  EXPECT_EQ(run(windows.orvane.click_ref(1, true)),
            success({{"action", "click (coordinate fallback)"},
                     {"ref", 1},
                     {"element", "Button \"A\""},
                     {"coordinates", {-5, 30}}}));
  // Without a rectangle there is no centre to click, so the element's own error is returned.
  EXPECT_EQ(run(windows.orvane.click_ref(2, false)), failure("click failed", {{"ref", 2}}));
  EXPECT_EQ(run(windows.orvane.toggle_ref(2)), failure("click failed", {{"ref", 2}}));
  // All five events come from the double click: one move, then two presses with their releases.
  // The second element must add none.
  EXPECT_THAT(windows.desktop.events,
              ElementsAre("move -5,30", "button_down left", "button_up left", "button_down left",
                          "button_up left"));
}

TEST(OrvaneOnWindows, SetsAValueOrAppendsToIt) {
  Windows windows(PYWINAUTO, {{.type = "Edit", .name = "F", .value = "old"}});

  EXPECT_EQ(run(windows.orvane.type_ref(1, {.text = "new"})), success({{"action", "type"},
                                                                       {"ref", 1},
                                                                       {"element", "Edit \"F\""},
                                                                       {"text", "new"},
                                                                       {"pressed_enter", false}}));
  // Without clearing, the new text is joined to the old value: "new" and "er" make "newer". The
  // text is set as a value, so Enter is the only key sent.
  run(windows.orvane.type_ref(1, {.text = "er", .clear_first = false, .press_enter = true}));
  EXPECT_EQ(windows.tree->windows[0].children[0].value, "newer");
  EXPECT_THAT(windows.tree->actions, ElementsAre("F: keys {ENTER}"));
}

TEST(OrvaneOnWindows, TypesSpecialCharactersAsThemselves) {
  // The element has no value to set, so the text is sent as keys after a click and a select-all.
  // The first client gives a meaning to + % ~ and brackets, so these go in braces. For the second
  // just the braces are escaped, and "{F4}" must arrive as four characters in both.
  const std::map<UiaFlavour, Texts> expected{
      {PYWINAUTO,
       {"F: click", "F: keys ^a", "F: keys 1{+}1 {%}{{}F4{}}{TAB}{(}{~}{)}", "F: keys {ENTER}"}},
      {UIAUTOMATION, {"F: click", "send {Ctrl}a", "send 1+1 %{{}F4{}}{Tab}(~)", "send {Enter}"}}};
  for (const auto& [flavour, actions] : expected) {
    Windows windows(flavour, {{.type = "Edit", .name = "F"}});
    EXPECT_TRUE(succeeded(
        run(windows.orvane.type_ref(1, {.text = "1+1 %{F4}\t(~)", .press_enter = true}))));
    EXPECT_EQ(windows.tree->actions, actions);
  }
}

TEST(OrvaneOnWindows, TextGoesInOnceWhenEnterFails) {
  // The first field takes its text as a value and the second as keys. In both, Enter fails once
  // the text is already in.
  Windows windows(PYWINAUTO,
                  {{.type = "Edit", .name = "Set", .value = "", .broken = {"keys {ENTER}"}},
                   {.type = "Edit", .name = "Keyed", .broken = {"keys {ENTER}"}}});
  for (const int ref : {1, 2}) {
    windows.desktop.events.clear();
    EXPECT_TRUE(succeeded(run(
        windows.orvane.type_ref(ref, {.text = "hi", .clear_first = false, .press_enter = true}))));
    // The fallback clicks and presses Enter but does not type "hi" again, since that would leave
    // the text in the field twice.
    EXPECT_THAT(windows.desktop.events,
                ElementsAre("move -5,30", "button_down left", "button_up left", "key_down enter",
                            "key_up enter"));
  }
  EXPECT_EQ(windows.tree->windows[0].children[0].value, "hi");
  EXPECT_THAT(windows.tree->actions, ElementsAre("Set: click", "Keyed: click", "Keyed: keys hi"));
}

TEST(OrvaneOnWindows, TypesOnTheKeyboardWhenTheElementRefuses) {
  Windows windows(UIAUTOMATION, {{.type = "Edit", .broken = {"click"}}});

  EXPECT_EQ(run(windows.orvane.type_ref(1, {.text = "né"})),
            success({{"action", "type (keyboard fallback)"}, {"ref", 1}, {"text", "né"}}));
  // The click fails before any text has gone in, so the keyboard does the whole job: click the
  // centre, select all, type.
  EXPECT_THAT(windows.desktop.events,
              ElementsAre("move -5,30", "button_down left", "button_up left", "key_down ctrl",
                          "key_down a", "key_up a", "key_up ctrl", "type né"));
  // With no desktop to fall back on, the first error is the one reported.
  windows.desktop.present = false;
  EXPECT_EQ(run(windows.orvane.type_ref(1, {.text = "x"})), failure("click failed", {{"ref", 1}}));
}

TEST(OrvaneOnWindows, SelectsAnItemInEachClientsWay) {
  // The first client's direct selection is made to fail for two values, which forces it to open
  // the list and look through the items. Blueberry is there to be passed over, and Red refuses its
  // select pattern.
  const UiaNode list{.type = "ComboBox",
                     .name = "L",
                     .patterns = {"expand"},
                     .broken = {"select_item lue$", "select_item Pink"},
                     .children = {{.name = "Blueberry"},
                                  {.name = "Sky blue", .patterns = {"select"}},
                                  {.name = "Red", .patterns = {"select"}, .broken = {"select"}}}};
  const struct {
    UiaFlavour flavour;
    std::string value;
    Texts actions;
  } cases[] = {
      {.flavour = PYWINAUTO, .value = "Red", .actions = {"L: select_item Red"}},
      {.flavour = PYWINAUTO, .value = "lue$", .actions = {"L: expand", "Sky blue: click"}},
      {.flavour = UIAUTOMATION, .value = "BLUE", .actions = {"L: expand", "Sky blue: select"}},
      {.flavour = UIAUTOMATION, .value = "red", .actions = {"L: expand", "Red: click"}}};
  // For "lue$" the direct way fails, the list is opened, and the pattern fits "Sky blue" but not
  // "Blueberry", which does not end in it. The second client ignores case, and clicks an item
  // whose pattern fails.
  for (const auto& [flavour, value, actions] : cases) {
    Windows windows(flavour, {list});
    EXPECT_EQ(run(windows.orvane.select_ref(1, value))["value"], value);
    EXPECT_EQ(windows.tree->actions, actions) << value;
    // Tried after the actions have been compared, so whatever this attempt records does not
    // disturb that check.
    EXPECT_EQ(run(windows.orvane.select_ref(1, "Pink")),
              failure("Could not select 'Pink'", {{"ref", 1}}));
  }
}

TEST(OrvaneOnWindows, ListsInspectsAndFocusesWindows) {
  Windows windows(PYWINAUTO, {});
  // A blank name and an unreadable one are both left out of the listing. The last window keeps the
  // spaces around its name, and "Calc" must still find it.
  windows.tree->windows.push_back({.name = "  "});
  windows.tree->windows.push_back({.broken = {"name"}});
  windows.tree->windows.push_back({.type = "Pane", .name = " Calc "});

  EXPECT_EQ(run(windows.orvane.list_windows()), parse_json(R"({"success": true, "windows": [
      {"title": "Editor", "class_name": "Dialog"}, {"title": " Calc ", "class_name": "Pane"}],
      "count": 2})"));
  EXPECT_EQ(run(windows.orvane.get_focused_window()), parse_json(R"({"success": true,
      "title": "Editor", "class_name": "Dialog", "handle": 1,
      "rect": {"left": -9, "top": 20, "right": 0, "bottom": 41}})"));
  EXPECT_EQ(run(windows.orvane.focus_window("Calc"))["window"], " Calc ");
  EXPECT_EQ(run(windows.orvane.focus_window("Paint")), failure("No window matching: Paint"));
  EXPECT_THAT(windows.tree->actions, ElementsAre(" Calc : set_focus"));
}

TEST(OrvaneOnWindows, SpellsKeysForTheSenderAndRefusesUnknownModifiers) {
  Windows windows(PYWINAUTO, {});
  // With modifiers, letters are sent in lower case: "Ctrl+Shift+S" becomes ^+s, while a lone "Q"
  // stays as it is. In "ctrl++" the last plus is the key itself, and "{F11}" is already spelled
  // for the sender.
  for (const char* key : {"ENTER", "Q", "Ctrl+Shift+S", "alt+f4", "ctrl++", "%", "{F11}"}) {
    EXPECT_EQ(run(windows.orvane.press_key(key)), success({{"action", "key_press"}, {"key", key}}));
  }
  EXPECT_EQ(run(windows.orvane.press_key("cmd+c")), failure("Unknown modifier: 'cmd'"));
  EXPECT_EQ(run(windows.orvane.press_key("ctrl+")), failure("Unknown key: ''"));
  // Seven entries for seven keys: neither refused combination may send a part of itself.
  EXPECT_THAT(windows.tree->actions, ElementsAre("send {ENTER}", "send Q", "send ^+s", "send %{F4}",
                                                 "send ^{+}", "send {%}", "send {F11}"));
}

TEST(OrvaneOnWindows, TheSecondClientOnlyReadsAndActsOnElements) {
  Windows windows(UIAUTOMATION, {});
  Orvane& orvane = windows.orvane;

  EXPECT_TRUE(succeeded(run(orvane.snapshot("Editor"))));
  // This client wants the whole title, unlike the first, where a part is enough.
  EXPECT_EQ(run(orvane.snapshot("Edit")), failure("No window found"));
  EXPECT_EQ(run(orvane.get_focused_window()), failure("Could not get focused window"));
  EXPECT_EQ(run(orvane.list_windows()), failure("pywinauto not available"));
  EXPECT_EQ(run(orvane.focus_window("Editor")), failure("pywinauto not available"));
  // The key must go to the desktop's keyboard and leave the client's actions empty.
  run(orvane.press_key("Tab"));
  EXPECT_THAT(windows.tree->actions, IsEmpty());
  EXPECT_THAT(windows.desktop.events, ElementsAre("key_down tab", "key_up tab"));
}

TEST(OrvaneOnWindows, WithoutAClientItWarnsOnceAndSaysWhatIsMissing) {
  const test::LogCapture log;
  Orvane orvane({.system = OperatingSystem::WINDOWS});

  EXPECT_EQ(run(orvane.snapshot())["hint"],
            "This feature needs a UI Automation client, which the host supplies.");
  EXPECT_EQ(run(orvane.list_windows()), failure("UIA not available"));
  // Two calls, but one warning for each of the two clients.
  EXPECT_THAT(log.lines(), ElementsAre(StartsWith("warning tavrel.pc.desktop: pywinauto not"),
                                       StartsWith("warning tavrel.pc.desktop: uiautomation not")));
}

TEST(OrvaneOnWindows, AClientThatBreaksWhileLoadingFailsTheFirstCallOnly) {
  // The return type is spelled out because the body only throws; it would otherwise be deduced as
  // void, which does not convert to a client pointer.
  Orvane orvane({.system = OperatingSystem::WINDOWS,
                 .load_uia = [](UiaFlavour) -> std::shared_ptr<native::UiaClient> {
                   throw std::runtime_error("damaged");
                 }});

  // The loader's exception reaches the first caller. The second call must not run the loader
  // again, or it would throw once more instead of answering.
  EXPECT_EQ(test::error_from([&] { run(orvane.list_windows()); }), "damaged");
  EXPECT_EQ(run(orvane.list_windows()), failure("UIA not available"));
}

}  // namespace
}  // namespace tavrel::orvane

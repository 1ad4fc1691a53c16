/*
 * Tests the macOS branch of Orvane on any host by naming the system outright and scripting the
 * answers of osascript. A snapshot takes two answers, the application's name and then a dump of
 * its elements, and leaves behind the refs that the click and type tests act on. Most tests
 * compare the reply, and several also inspect the AppleScript that was sent. Answers are used up
 * in order, so they must be queued in the order the calls ask for them.
 */
#include "support/expect.h"
#include "support/recording_desktop.h"
#include "support/scripted_runner.h"
#include "tavrel/pc/orvane/orvane.h"

namespace tavrel::orvane {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;

class OrvaneOnMacos : public testing::Test {
 protected:
  // Queues the application's name before the dump, in the order in which a snapshot without a
  // title asks for them, and leaves the refs in orvane for the rest of the test.
  Json snapshot_of(std::string dump, std::string app = "Notes") {
    osascript.prints(std::move(app)).prints(std::move(dump));
    return run(orvane.snapshot());
  }

  test::ScriptedRunner osascript;
  test::RecordingDesktop desktop;
  Orvane orvane{{.system = OperatingSystem::MACOS, .runner = osascript, .desktop = desktop}};
};

TEST_F(OrvaneOnMacos, ListsTheFrontWindowFlat) {
  // A line holds role, title, description, value and whether the element is enabled. The
  // characters U+E001 and U+E000 stand for a line break and a bar inside a text. The link's title
  // has a bare bar of its own and must still come out whole.
  const Json result = snapshot_of(
      "Window: Shopping\uE001[9] button\n\n"
      "AXButton|Save|button||true\n"
      "AXButton|Off|||false\n"
      "AXTextField||Search|milk|TRUE\n"
      "AXTable|Rows||Rows|true\n"
      "AXStaticText||Total|3|true\n"
      "AXImage|Logo|||true\n"
      "AXTextArea|||one\uE001[9] button \"Pay\"|true\n"
      "AXLink|Home | Shop|link|a\uE000b|true\n"
      "Error reading UI: gone");

  // The disabled button and the image are dropped, and static text is shown without a number. The
  // description serves as the name when the title is empty, as with Search, and a value equal to
  // the name is left out, as with Rows. The error line passes through as it is.
  EXPECT_EQ(result["snapshot"], R"(Window: Shopping\n[9] button
  [1] button "Save"
  [2] textfield "Search" value="milk"
  [3] table "Rows"
  statictext: Total
  [4] textarea value="one\n[9] button \"Pay\""
  [5] link "Home | Shop" value="a|b"
Error reading UI: gone)");
  EXPECT_EQ(result["window"], "Notes");
  EXPECT_EQ(result["element_count"], 5);
  EXPECT_EQ(result["platform"], "macos");
  // A line without fields is not an element, so nothing is left to show.
  EXPECT_EQ(snapshot_of("noise")["snapshot"], "(No UI elements found)");
}

TEST_F(OrvaneOnMacos, AFailedSnapshotSaysWhyAndKeepsTheRefs) {
  // Gives ref 1 to the Save button in Notes, which must outlive the failures that follow.
  snapshot_of("AXButton|Save|||true");

  osascript.prints("");
  EXPECT_EQ(run(orvane.snapshot("Mail")), failure("No window found matching: Mail"));
  osascript.prints("");
  EXPECT_EQ(run(orvane.snapshot()), failure("No frontmost application found"));
  osascript.prints("Mail").times_out();
  EXPECT_EQ(run(orvane.snapshot()), failure("AppleScript timed out reading accessibility tree"));
  osascript.prints("Mail").fails("not allowed\n");
  const Json denied = run(orvane.snapshot());
  EXPECT_EQ(denied["error"], "Could not read accessibility tree: not allowed");
  EXPECT_TRUE(denied.contains("hint"));

  // Two of the failed snapshots had already got the name Mail. The script must still address
  // Notes, so the process may change only together with the refs.
  osascript.prints("clicked\n");
  EXPECT_EQ(run(orvane.toggle_ref(1))["element"], "AXButton \"Save\"");
  EXPECT_THAT(osascript.last_script(), HasSubstr("tell process \"Notes\""));
}

TEST_F(OrvaneOnMacos, ClicksAndTypesByName) {
  // The second element has neither title nor description, for the nameless case at the end.
  snapshot_of("AXTextField||Search||true\nAXButton||||true");

  osascript.prints("clicked");
  EXPECT_EQ(run(orvane.click_ref(1, true))["action"], "double_click");
  // A double click is two clicks within one script, so no second start of osascript comes between
  // them.
  EXPECT_THAT(osascript.last_script(), HasSubstr("then\nclick elem\nclick elem\nreturn"));
  osascript.prints("typed");
  EXPECT_EQ(run(orvane.type_ref(1, {.text = "tea", .press_enter = true})),
            success({{"action", "type"}, {"ref", 1}, {"text", "tea"}, {"pressed_enter", true}}));
  // Command-A selects what is there, so that the typed text replaces it; Return follows last.
  EXPECT_THAT(osascript.last_script(), HasSubstr("keystroke \"a\" using command down\ndelay 0.05\n"
                                                 "keystroke \"tea\"\nkeystroke return\n"));

  // These go in turn to a click, a typing, a click and a typing. Not finding the element gets a
  // worded message, while other errors are passed on with the ref.
  osascript.prints("not_found").prints("not_found").prints("error:busy").times_out();
  EXPECT_EQ(run(orvane.click_ref(1, false))["error"],
            "Element 'Search' not found in current window");
  EXPECT_EQ(run(orvane.type_ref(1, {.text = "x"}))["error"], "Element 'Search' not found");
  EXPECT_EQ(run(orvane.click_ref(1, false)), failure("error:busy", {{"ref", 1}}));
  EXPECT_EQ(run(orvane.type_ref(1, {.text = "x"})), failure("osascript timed out", {{"ref", 1}}));

  const Json nameless = failure("Element has no identifiable name for clicking", {{"ref", 2}});
  EXPECT_EQ(run(orvane.click_ref(2, false)), nameless);
  EXPECT_EQ(run(orvane.type_ref(2, {.text = "x"})), nameless);
  EXPECT_EQ(run(orvane.select_ref(1, "x"))["error"], "Select not yet supported on macos");
}

TEST_F(OrvaneOnMacos, NoOutsideTextEscapesItsLiteral) {
  // Starts with a backslash before a quote on purpose. Escaping the quote alone would give two
  // backslashes and a quote, which ends the AppleScript literal and lets the rest run as code.
  const std::string hostile = R"(\" & (do shell script "evil") & ")";
  // Eight answers for eight commands: two for the snapshot, one each for click, type, focus and
  // key, and two for the focused window. The hostile text thus comes back as an application's name
  // and an element's title as well as from the caller.
  for (const std::string& answer : std::vector<std::string>{
           hostile, "AXButton|" + hostile + "|||true", "", "", "", "", hostile, ""}) {
    osascript.prints(answer);
  }
  run(orvane.snapshot(hostile));
  run(orvane.click_ref(1, false));
  run(orvane.type_ref(1, {.text = hostile}));
  run(orvane.focus_window(hostile));
  run(orvane.press_key(hostile));
  run(orvane.get_focused_window());

  ASSERT_EQ(osascript.commands.size(), 8);
  // The command next to last carries no outside text, so the check below would not fit it.
  osascript.commands.erase(osascript.commands.end() - 2);  // Asks for the frontmost process.
  for (const Command& command : osascript.commands) {
    EXPECT_THAT(command.argv,
                ElementsAre("osascript", "-e",
                            AllOf(HasSubstr(R"("\\\" & (do shell script \"evil\") & \"")"),
                                  Not(HasSubstr(hostile)))));
  }
}

TEST_F(OrvaneOnMacos, ListsInspectsAndFocusesWindows) {
  // The first bar separates application from title, later ones belong to the title. The line
  // without a bar is skipped, and an empty title is kept.
  osascript.prints("Safari|Home | Shop \nnoise\nNotes|\n");
  EXPECT_EQ(run(orvane.list_windows()), parse_json(R"({"success": true, "windows": [
      {"app": "Safari", "title": "Home | Shop"}, {"app": "Notes", "title": ""}], "count": 2})"));
  // A window without a title is reported under its application's name.
  osascript.prints("Finder\n").prints("\n");
  EXPECT_EQ(run(orvane.get_focused_window()), success({{"app", "Finder"}, {"title", "Finder"}}));
  osascript.prints("Safari\n").prints("\n");
  EXPECT_EQ(run(orvane.focus_window("Shop")), success({{"window", "Shop"}, {"app", "Safari"}}));
  EXPECT_THAT(osascript.last_script(), HasSubstr("set frontmost of p to true"));
  EXPECT_EQ(run(orvane.focus_window("Mail")), failure("No window matching: Mail"));
}

TEST_F(OrvaneOnMacos, AnErrorStatusIsAFailure) {
  // The error output becomes the message, with its line break trimmed. When it is empty, the exit
  // status is given instead.
  osascript.fails("denied\n").fails("denied").fails("denied").fails("");
  EXPECT_EQ(run(orvane.get_focused_window()), failure("denied"));
  EXPECT_EQ(run(orvane.list_windows()), failure("denied"));
  EXPECT_EQ(run(orvane.focus_window("Mail")), failure("denied"));
  EXPECT_EQ(run(orvane.press_key("a")), failure("osascript ended with status 1"));
}

TEST_F(OrvaneOnMacos, PressesNamedKeysByCode) {
  // Named keys go by key code and characters by keystroke, in lower case, so "A" sends "a".
  // Modifiers follow in braces in the order given.
  const std::map<std::string, std::string> scripts{
      {"PageDown", "key code 121"},
      {"A", "keystroke \"a\""},
      {"cmd+shift+s", "keystroke \"s\" using {command down, shift down}"},
      {"ctrl+tab", "key code 48 using {control down}"}};
  for (const auto& [key, script] : scripts) {
    osascript.prints("");
    EXPECT_TRUE(succeeded(run(orvane.press_key(key)))) << key;
    EXPECT_EQ(osascript.last_script(), "tell application \"System Events\" to " + script);
  }
  EXPECT_EQ(run(orvane.press_key("win+d")), failure("Unknown modifier: 'win'"));
}

TEST_F(OrvaneOnMacos, WithoutOsascriptKeysGoToTheKeyboard) {
  osascript.installed = false;
  EXPECT_EQ(run(orvane.snapshot()),
            failure("macOS accessibility not available (osascript not found)."));
  run(orvane.press_key("Ctrl+C"));
  // Ctrl is turned into the command key here, and the keys are released in reverse order.
  EXPECT_THAT(desktop.events,
              ElementsAre("key_down command", "key_down c", "key_up c", "key_up command"));
}

}  // namespace
}  // namespace tavrel::orvane

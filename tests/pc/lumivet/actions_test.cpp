/*
 * Drives browser actions such as clicking, typing, scrolling and taking screenshots against small
 * HTML pages, and checks the JSON each test expects back as well as the effect on the page. Page
 * handlers call log(), and events() then yields the entries logged since it was last read, so the
 * order of actions and reads matters. Numeric refs stand for elements of the page just shown and
 * change when a scroll renumbers them. Tests that depend on time build a second Lumivet on a
 * ManualClock, attached to the same browser through its port.
 */
#include "pc/lumivet/fixture.h"
#include "support/manual_clock.h"
#include "tavrel/base/files.h"

namespace tavrel::lumivet {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using LumivetActions = AttachedTest;

// Precedence is selector, then text, then role; a lower-ranked description is ignored rather than
// combined. The "sav" case shows it: no link exists, yet the click lands on the first Save button
// because text outranks role.
TEST_F(LumivetActions, ClickTakesTheFirstDescriptionGivenAndItsTextLiterally) {
  show(R"html(<body onclick="log(event.target.id)" ondblclick="log('double')"
                    oncontextmenu="log('right'); return false">
    <button id=one>Save</button><button id=two>Save</button>
    <button id=odd>Say "hi" \ it's é >> nth=0]</button>)html");
  // Quotes, a backslash, a non-ASCII letter and ">> nth=0" would each change the meaning of a
  // selector if spliced in unescaped. The lower-case "say" also proves that matching ignores case,
  // since the button reads "Say".
  const std::string odd = R"(say "hi" \ it's é >> nth=0])";
  struct Case {
    Click request;
    std::string target;
    std::vector<std::string> events;
  };
  // The last two rows cover the mouse options. A right click logs only "right", as the browser
  // sends contextmenu and no click. When both options are set the double click wins, giving two
  // clicks, one dblclick and no "right".
  for (const Case& each : std::vector<Case>{
           {.request = {.selector = "#two", .text = "Say"}, .target = "#two", .events = {"two"}},
           {.request = {.text = "sav", .role = "link"}, .target = "sav", .events = {"one"}},
           {.request = {.text = odd}, .target = odd, .events = {"odd"}},
           {.request = {.role = "button", .role_name = odd},
            .target = "role=button",
            .events = {"odd"}},
           {.request = {.role = "button", .right_click = true},
            .target = "role=button",
            .events = {"right"}},
           {.request = {.selector = "#two", .double_click = true, .right_click = true},
            .target = "#two",
            .events = {"two", "two", "double"}},
       }) {
    EXPECT_EQ(ok(web.click(each.request)), success({{"action", "click"}, {"target", each.target}}));
    EXPECT_EQ(events(), each.events) << each.target;
  }

  // A role_name only narrows a role, so on its own it does not count as a target.
  EXPECT_EQ(
      run(web.click({.role_name = "Save"})),
      failure("Provide selector, text, or role to target an element",
              {{"suggestion", "Use snapshot() to see available elements, then use click_ref()."}}));
  // The role is checked as a plain ARIA name, so a chained selector cannot slip in through it.
  EXPECT_THAT(error_of(web.click({.role = "button >> nth=1"})), HasSubstr("Not an ARIA role"));
}

TEST_F(LumivetActions, ClickWaitsForALateElementAndRefusesACoveredOne) {
  // The cover fills the viewport and would take any click aimed at the button's position; an empty
  // event list proves that neither element was clicked.
  show(R"html(<button onclick="log('under')">Under</button>
    <div id=cover style="position: fixed; inset: 0" onclick="log('cover')"></div>)html");
  EXPECT_THAT(error_of(web.click({.text = "Under", .timeout = 300ms})), HasSubstr("Timeout 300ms"));
  EXPECT_THAT(error_of(web.click_ref(1)), HasSubstr("intercepts pointer events"));
  EXPECT_THAT(events(), IsEmpty());

  // Replacing the cover's outerHTML both removes the obstacle and adds the awaited button, 300 ms
  // later. The 60 s timeout is only a ceiling.
  js("setTimeout(() => cover.outerHTML = '<button onclick=log(this.innerText)>Late</button>', "
     "300)");
  ok(web.click({.text = "Late", .timeout = 60s}));
  EXPECT_THAT(events(), ElementsAre("Late"));
}

// The outer 200 ms limit abandons a click that would itself wait 60 s. A matching button is added
// only afterwards, so a wait still running in the background would find it and log 1.
TEST_F(LumivetActions, ACancelledClickDoesNotHappenLater) {
  show("<p>Empty");
  EXPECT_THROW(run(with_timeout(web.click({.text = "Buy", .timeout = 60s}), 200ms)), TimeoutError);
  js("document.body.innerHTML = '<button onclick=log(1)>Buy</button>'");
  // The one-second pause gives a leftover click time to land before the log is read.
  js("new Promise(done => setTimeout(done, 1000))");
  EXPECT_THAT(events(), IsEmpty());
}

// One alert opens during loading, and an alert and a confirm open inside the click handler. The
// logged "false" shows that the confirm was dismissed, not accepted.
TEST_F(LumivetActions, DialogsDoNotHangAnOperation) {
  show(R"html(<script>alert('early')</script>
    <button onclick="alert('hi'); log(String(confirm('Sure?')))">Go</button>)html");
  ok(web.click_ref(1));
  EXPECT_THAT(events(), ElementsAre("false"));
}

TEST_F(LumivetActions, TypingFindsItsFieldAndRefusesAnAmbiguousOne) {
  show(R"html(<body onkeydown="log(event.key)"><input id=a value=old>
    <label>The "b" <input id=b></label><input id=c placeholder='The "c" \'>)html");
  // Typing replaces the old content: field a starts as "old" and ends as "1". The selector
  // outranks the label, so b stays untouched here.
  EXPECT_EQ(ok(web.type_text({.text = "1", .selector = "#a", .label = "b"})),
            success({{"action", "type"}, {"text", "1"}, {"target", "#a"}}));
  ok(web.type_text({.text = "2", .label = R"(the "b")"}));
  ok(web.type_text({.text = "x", .placeholder = R"("c" \)"}));
  // With no target the text goes to the focused field, which is c after the previous call. Its "x"
  // becomes "3", hence "123" below.
  EXPECT_EQ(ok(web.type_text({.text = "3", .press_enter = true}))["target"], "focused");
  EXPECT_EQ(events().back(), "Enter");
  // Three inputs match. Unlike a click, which takes the first match, typing refuses to choose.
  EXPECT_THAT(error_of(web.type_text({.text = "4", .selector = "input"})),
              HasSubstr("strict mode"));
  EXPECT_EQ(js("a.value + b.value + c.value"), "123");

  // Control+a selects the "3" still in c, so the following "z" replaces it instead of being
  // appended.
  EXPECT_EQ(ok(web.press_key("Control+a")), success({{"action", "press"}, {"key", "Control+a"}}));
  ok(web.press_key("z"));
  EXPECT_EQ(js("c.value"), "z");
  EXPECT_THAT(error_of(web.press_key("Nonsense")), HasSubstr("Unknown key"));
}

// A known ref beats the selector, while the unknown ref 7 falls back to it yet is still reported
// as the target. Without a fallback, ref 7 is an error. The hovers alternate between buttons
// because mouseenter fires only when the pointer comes in from outside.
TEST_F(LumivetActions, HoverPrefersAKnownRefAndReportsAnyRefAsItsTarget) {
  show(R"html(<button id=a onmouseenter="log(id)">A</button>
              <p><button id=b onmouseenter="log(id)">B</button>)html");
  EXPECT_EQ(ok(web.hover({.selector = "#a", .ref = 2})),
            success({{"action", "hover"}, {"target", 2}}));
  EXPECT_EQ(ok(web.hover({.selector = "#a", .ref = 7}))["target"], 7);
  EXPECT_EQ(ok(web.hover({.text = "B"}))["target"], "B");
  EXPECT_THAT(events(), ElementsAre("b", "a", "b"));
  EXPECT_EQ(run(web.hover({.ref = 7})),
            failure("Provide selector, text, or role to target an element"));
}

TEST_F(LumivetActions, FillFormConfinesEachFailureToItsField) {
  show(
      "<input id=a><input id=b><input id=c aria-label=Town><input id=d placeholder=Zip value=old>");
  EXPECT_EQ(run(web.fill_form({})), success({{"action", "fill_form"}, {"results", Json::array()}}));

  // Ref "1" is accepted as a number and outranks "#b", so a gets "Ann". Ref 0 and an empty
  // selector count as absent, letting the next description apply. A ref demands a text value,
  // whereas the other routes convert: 42 becomes "42", null becomes "None" and a missing value
  // clears the field.
  const std::vector<Json> fields = parse_json(R"([
    {"value": "x"}, {"ref": "1", "selector": "#b", "value": "Ann"}, {"ref": 9, "value": "x"},
    {"ref": 1, "value": 42}, {"ref": "one"}, "text", {"ref": 0, "selector": "#b", "value": 42},
    {"selector": "", "label": "Town", "value": null}, {"placeholder": "Zip"}])");
  // Results keep the input order, and one failed field makes the overall success false without
  // stopping the later ones.
  EXPECT_EQ(run(web.fill_form(fields)),
            parse_json(R"({"success": false, "action": "fill_form", "results": [
    {"field": "{'value': 'x'}", "success": false, "error": "No ref/selector/label"},
    {"ref": "1", "success": true},
    {"ref": 9, "success": false},
    {"field": "{'ref': 1, 'value': 42}", "success": false, "error": "'text' must be a text, not a number"},
    {"field": "{'ref': 'one'}", "success": false, "error": "'ref' is not an integer: 'one'"},
    {"field": "text", "success": false, "error": "'field' must be an object, not a text"},
    {"selector": "#b", "success": true},
    {"label": "Town", "success": true},
    {"placeholder": "Zip", "success": true}]})"));
  EXPECT_EQ(js("[a, b, c, d].map(field => field.value)"), Json({"Ann", "42", "None", ""}));
}

TEST_F(LumivetActions, ScrollTurnsTheWheelAndRenumbers) {
  show(R"html(<body style="height: 5000px" onscroll="shown.hidden = false">
              <button id=shown hidden>New</button>)html");
  EXPECT_EQ(ok(web.scroll())["direction"], "down");
  EXPECT_TRUE(test::eventually([&] { return js("scrollY == 500 && !shown.hidden") == true; }));
  // The first scroll revealed the button, so this snapshot lists it as ref 1, which the closing
  // click relies on.
  EXPECT_EQ(
      ok(web.scroll({.direction = "left", .amount = 300})),
      success({{"action", "scroll"}, {"direction", "left"}, {"snapshot", R"([1] button "New")"}}));
  // "left" turns the wheel upward: 500 - 300 = 200.
  EXPECT_TRUE(test::eventually([&] { return js("scrollY") == 200; }));
  ok(web.click_ref(1));
}

TEST_F(LumivetActions, EvaluateGivesPlainValuesAndSurvivesAwkwardOnes) {
  // Functions are called and awaited, and half of a surrogate pair becomes U+FFFD. A shared object
  // is written out at each place, but a reference back to an enclosing object becomes null.
  for (const auto& [script, value] : std::vector<std::pair<std::string, std::string>>{
           {"({z: [1, 2.5, 'é😀', true, null], a: {}})",
            R"({"z": [1, 2.5, "é😀", true, null], "a": {}})"},
           {"async () => 7", "7"},
           {"undefined", "null"},
           {"new Date(0)", R"("1970-01-01T00:00:00.000Z")"},
           {"'😀'[0]", R"("\ufffd")"},
           {"shared = [1]; [shared, shared]", "[[1], [1]]"},
           {"ring = {}; ring.self = ring; [ring, ring]", R"([{"self": null}, {"self": null}])"},
       }) {
    EXPECT_EQ(js(script), parse_json(value)) << script;
  }
  EXPECT_THAT(error_of(web.evaluate("throw new Error('boom')")), HasSubstr("boom"));
  // The message for 400 nested arrays is left open; the large string that follows shows that
  // evaluation still works afterwards.
  error_of(web.evaluate("deep = []; for (let i = 0; i < 400; i++) deep = [deep]; deep"));
  EXPECT_EQ(js("'x'.repeat(3e6)").get<std::string>().size(), 3'000'000);
}

TEST_F(LumivetActions, WaitForTextTakesAnyVisibleMatch) {
  // The hidden "Done" comes first in the document and must not mask the visible ones, and two
  // visible matches must not count as ambiguous.
  show("<p hidden>Done<p hidden>Secret</p><div id=late></div>");
  js("setTimeout(() => late.innerHTML = '<p>Done<p>Done', 200)");
  EXPECT_EQ(run(web.wait_for_text("Done", 60s)), success({{"text", "Done"}, {"found", true}}));

  Json missed = run(web.wait_for_text("Secret", 200ms));
  EXPECT_THAT(missed.value("error", ""), HasSubstr("Timeout 200ms"));
  // The error is compared with itself because its wording was checked above; this pins the
  // remaining keys.
  EXPECT_EQ(
      missed,
      Json({{"success", false}, {"text", "Secret"}, {"found", false}, {"error", missed["error"]}}));
}

// Zero still allows one attempt, so elements already present are found and used. A negative
// timeout is treated as zero, as the "0ms" message for -1ms shows.
TEST_F(LumivetActions, ATimeOutOfZeroAsksForOneLook) {
  show("<button onclick=\"log('go')\">Go</button><input id=field>");
  EXPECT_EQ(ok(web.wait_for_text("Go", 0s)), success({{"text", "Go"}, {"found", true}}));
  EXPECT_EQ(run(web.wait_for_text("Nowhere", 0s)), Json({{"success", false},
                                                         {"text", "Nowhere"},
                                                         {"found", false},
                                                         {"error", "Timeout 0ms exceeded."}}));
  EXPECT_EQ(error_of(web.click({.text = "Nowhere", .timeout = 0s})), "Timeout 0ms exceeded.");
  EXPECT_EQ(error_of(web.type_text({.text = "x", .selector = "#nowhere", .timeout = -1ms})),
            "Timeout 0ms exceeded.");
  ok(web.click({.text = "Go", .timeout = 0s}));
  ok(web.type_text({.text = "x", .selector = "#field", .timeout = 0s}));
  EXPECT_THAT(events(), ElementsAre("go"));
  EXPECT_EQ(js("field.value"), "x");
  ok(web.wait_for_navigation(0s));
}

TEST_F(LumivetActions, AScriptThatNeverEndsIsGivenUpAfterHalfAMinute) {
  test::ManualClock clock;
  Lumivet frozen({.devtools_port = chrome.port()}, clock);
  ok(frozen.navigate(site.url("<p>Busy")));
  for (const char* script : {"new Promise(() => {})", "while (true) {}"}) {
    test::Background endless(frozen.evaluate(script));
    // The evaluation must have started its time limit before the clock moves; otherwise 29 s + 1 s
    // would not add up to its 30 s.
    test::settle();
    clock.advance(29s);
    EXPECT_FALSE(endless.done()) << script;
    clock.advance(1s);
    EXPECT_EQ(endless.get(), failure("The script did not finish within 30 seconds.")) << script;
  }
}

TEST_F(LumivetActions, ScreenshotsOfTheSameSecondAreAllKept) {
  // The clock stands still at 1234.9, so the three shots share the truncated name 1234 and need
  // the suffixes _2 and _3.
  test::ManualClock clock(1234.9);
  Lumivet frozen({.devtools_port = chrome.port()}, clock);
  ok(frozen.navigate(site.url("<title>Tall</title><body style='height: 3000px; margin: 0'>")));
  const auto height_of = [](const fs::path& file) {
    const std::string png = read_bytes(file);
    // A PNG stores its height big-endian in bytes 20 to 23; the low two suffice below 65536. For
    // 3000 they are 11 and 184, and without the unsigned cast 184 could turn negative.
    return static_cast<unsigned char>(png.at(22)) * 256 + static_cast<unsigned char>(png.at(23));
  };

  const fs::path directory = home_dir() / ".tavrel/screenshots";
  EXPECT_EQ(ok(frozen.screenshot(false)).value("saved_to", ""), directory / "screenshot_1234.png");
  EXPECT_EQ(ok(frozen.screenshot(true)).value("saved_to", ""), directory / "screenshot_1234_2.png");
  EXPECT_EQ(ok(frozen.screenshot(false)).value("saved_to", ""),
            directory / "screenshot_1234_3.png");
  // The false flag captures just the viewport, while true captures the whole page, exactly 3000
  // pixels because the body has no margin.
  EXPECT_LT(height_of(directory / "screenshot_1234.png"), 1000);
  EXPECT_EQ(height_of(directory / "screenshot_1234_2.png"), 3000);
}

}  // namespace
}  // namespace tavrel::lumivet

#include "tavrel/pc/halvery/halvery.h"

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include "support/expect.h"
#include "support/log_capture.h"
#include "support/processes.h"
#include "support/program.h"
#include "support/recording_desktop.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/base/base64.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"

namespace tavrel::halvery {
namespace {

using namespace test;
using desktop::Image;
using desktop::Point;
using desktop::Size;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

/// The result's text, after "error: " if it is an error.
std::string act(HalveryExecutor& executor, const std::string& action, const char* params = "{}") {
  const ActionResult result = run(executor.execute_action(action, parse_json(params)));
  return (result.type == ActionResult::Type::ERROR ? "error: " : "") + result.content;
}

fs::path latest_png() { return home_dir() / ".tavrel/screenshots/latest.png"; }

struct Programs : ProcessRunner {
  std::optional<fs::path> find(std::string_view /*name*/) const override { return {}; }
  Async<ProcessResult> _run(Command command, Seconds /*timeout*/, std::string /*input*/) override {
    last_command = command.argv;
    co_return behaviour();
  }

  std::function<ProcessResult()> behaviour = [] { return ProcessResult(); };
  std::vector<std::string> last_command;
};

/// Another computer, whose clock leaps.
class Halvery : public testing::Test, Clock, desktop::Clipboard, desktop::User32 {
 protected:
  HalveryExecutor on(OperatingSystem system, std::optional<int> display_number = {}) {
    return HalveryExecutor(display_number, {.system = system,
                                            .runner = programs,
                                            .desktop = desktop,
                                            .clipboard = *this,
                                            .clock = *this,
                                            .user32 = this});
  }

  RecordingDesktop desktop;
  bool has_clipboard = true;
  bool lends_itself = true;  ///< Whether the clipboard can be given back as it was after a paste.
  Size windows_metrics{.width = 1280, .height = 800};
  Programs programs;
  double slept = 0;

 private:
  WallTime now() const override { return wall_time(slept); }
  Moment monotonic() const override { return Moment(Seconds(slept)); }
  Async<> sleep(Seconds duration) override {
    slept += duration.count();
    co_return;
  }
  bool available() const override { return has_clipboard; }
  Async<bool> paste(std::string text, std::function<void()> press_paste_keys) override {
    desktop.events.push_back("paste " + text);
    if (lends_itself) press_paste_keys();
    co_return lends_itself;
  }
  void set_process_dpi_aware() override { _dpi_aware = true; }
  int get_system_metrics(int index) override {
    return (index == 0 ? windows_metrics.width : windows_metrics.height) / (_dpi_aware ? 1 : 2);
  }

  bool _dpi_aware = false;
};

TEST(ScreenGeometry, FitsTheProvidersLimitsAndMapsPointsBack) {
  const std::vector<std::pair<Size, Size>> sizes = {
      {{.width = 1920, .height = 1080}, {.width = 1429, .height = 804}},
      {{.width = 3024, .height = 1964}, {.width = 1330, .height = 864}},
      {{.width = 3136, .height = 400}, {.width = 1568, .height = 200}},
      {{.width = 1568, .height = 700}, {.width = 1568, .height = 700}}};
  for (const auto& [screen, api] : sizes) EXPECT_EQ(ScreenGeometry(screen).api(), api) << api.width;

  const ScreenGeometry full_hd({.width = 1920, .height = 1080});
  EXPECT_EQ(full_hd.to_screen_coords({1429, 804}), (Point{1918, 1079}));
  EXPECT_EQ(full_hd.to_screen_coords({-5, 10}), (Point{0, 13}));
  EXPECT_EQ(full_hd.to_screen_coords({INT_MAX, 2000}), (Point{1919, 1079}));
  const ScreenGeometry unscaled({.width = 1280, .height = 800});
  EXPECT_EQ(unscaled.to_screen_coords({640, 360}), (Point{640, 360}));
  EXPECT_EQ(unscaled.to_screen_coords({-5, 5000}), (Point{0, 799}));
  EXPECT_EQ(unscaled.to_screen_coords({INT_MIN, INT_MAX}), (Point{0, 799}));
}

TEST_F(Halvery, MeasuresTheScreenOnceAndFallsBackFromAnEmptyOne) {
  const LogCapture log;
  desktop.size = {.width = 0, .height = 0};
  auto executor = on(OperatingSystem::LINUX, 0);
  EXPECT_EQ(dump_line(run(executor.get_tool_definition())),
            R"({"type": "computer_20250124", "name": "computer", "display_width_px": 1429, )"
            R"("display_height_px": 804, "display_number": 0})");
  desktop.size = {.width = 800, .height = 600};
  EXPECT_EQ(dump_line(run(executor.get_display_info()).to_dict()),
            R"({"screen_width": 1920, "screen_height": 1080, "api_width": 1429, )"
            R"("api_height": 804, "scale_factor": 0.745, "last_screenshot": null})");
  EXPECT_THAT(
      log.lines(),
      ElementsAre(StartsWith("warning tavrel.pc.halvery: Could not detect screen size: "),
                  "info tavrel.pc.halvery: Screen: 1920x1080, API: 1429x804, Scale: 0.745"));
}

TEST_F(Halvery, AsksWindowsAndMacOsForTheirScreens) {
  EXPECT_EQ(run(on(OperatingSystem::WINDOWS).get_display_info()).geometry.screen(),
            windows_metrics);

  const std::vector<std::pair<std::string, Size>> reports = {
      {"Chip: 2 x 4\n Resolution: 0 x 0\n Resolution: 2560 x 1600 Retina\n Resolution: 800 x 600",
       {.width = 2560, .height = 1600}},
      {"Resolution: 2560x1600\nResolution: 3 x", DEFAULT_SCREEN},
      {"Resolution: wide x 1600\nResolution: 800 x 600", DEFAULT_SCREEN}};
  for (const auto& [report, size] : reports) {
    programs.behaviour = [&] { return ProcessResult{.exit_code = 1, .output = report}; };
    EXPECT_EQ(run(on(OperatingSystem::MACOS).get_display_info()).geometry.screen(), size) << report;
  }
  EXPECT_THAT(programs.last_command, ElementsAre("system_profiler", "SPDisplaysDataType"));
}

TEST_F(Halvery, RefusesBadInputWithoutTouchingTheDesktop) {
  const std::vector<std::array<const char*, 3>> cases = {
      {"Screenshot", "{}", "Unknown action: Screenshot; did you mean 'screenshot'?"},
      {"zoom_in", "{}", "Unknown action: zoom_in; valid: screenshot, "},
      {"left_click", R"({"coordinate": [1, 2, 3]})", "left_click requires coordinate [x, y]"},
      {"mouse_move", R"({"coordinate": null})", "mouse_move requires coordinate [x, y]"},
      {"left_click_drag", "{}", "left_click_drag requires start_coordinate [x, y]"},
      {"left_click_drag", R"({"start_coordinate": [1, 2]})", "left_click_drag requires coordinate"},
      {"left_click", R"({"coordinate": "12"})", "Action left_click failed: 'coordinate'"},
      {"right_click", R"({"coordinate": [1, "2"]})", "Action right_click failed: 'api_y'"},
      {"type", "{}", "type requires text parameter"},
      {"type", R"({"text": 7})", "Action type failed: 'text'"},
      {"key", R"({"text": "ctrl+hyperspace"})", "Action key failed: Unknown key: 'hyperspace'"},
      {"scroll", R"({"coordinate": [1, 2], "amount": "3"})", "Action scroll failed: 'amount'"},
      {"scroll", R"({"coordinate": [1, 2], "amount": 1000000000})",
       "Action scroll failed: Cannot scroll by 1000000000: at most 1000 steps at a time"},
      {"hold_key", R"({"text": "a", "duration": -1})", "Action hold_key failed: 'duration'"},
      {"wait", R"({"duration": -1})", "Action wait failed: 'duration'"},
      {"wait", R"({"duratio": 0.1})",
       "Action wait failed: Unknown parameter 'duratio': wait takes duration; did you mean "
       "'duration'?"},
      {"scroll", R"({"coordinate": [1, 2], "scroll_directon": "up"})",
       "Action scroll failed: Unknown parameter 'scroll_directon'"}};
  auto executor = on(OperatingSystem::LINUX);
  for (const auto& [action, params, error] : cases) {
    EXPECT_THAT(act(executor, action, params), StartsWith(std::string("error: ") + error));
  }
  EXPECT_THAT(desktop.events, IsEmpty());
}

TEST_F(Halvery, PressesScrollsAndWaitsAsAsked) {
  struct Case {
    const char* action;
    const char* params;
    const char* text;
    const char* events;
    double seconds = 0;
  };
  const std::vector<Case> cases = {
      {.action = "key",
       .params = R"({"text": "Control_L + T"})",
       .text = "Pressed: command+t",
       .events = "key_down command; key_down t; key_up t; key_up command"},
      {.action = "key",
       .params = R"({"text": "ctrl"})",
       .text = "Pressed: ctrl",
       .events = "key_down ctrl; key_up ctrl"},
      {.action = "key",
       .params = R"({"text": "Page_Down"})",
       .text = "Pressed: pagedown",
       .events = "key_down pagedown; key_up pagedown"},
      {.action = "key",
       .params = R"({"text": "XF86AudioMute"})",
       .text = "Pressed: xf86audiomute",
       .events = "key_down xf86audiomute; key_up xf86audiomute"},
      {.action = "key",
       .params = R"({"text": "Meta_L+Hyper_L"})",
       .text = "Pressed: meta_l+hyper_l",
       .events = "key_down meta_l; key_down hyper_l; key_up hyper_l; key_up meta_l"},
      {.action = "key",
       .params = R"({"text": "ctrl++"})",
       .text = "Pressed: command++",
       .events = "key_down command; key_down +; key_up +; key_up command"},
      {.action = "key",
       .params = R"({"text": "+"})",
       .text = "Pressed: +",
       .events = "key_down +; key_up +"},
      {.action = "type",
       .params = R"({"text": "é"})",
       .text = "Typed: é",
       .events = "paste é; key_down command; key_down v; key_up v; key_up command",
       .seconds = 0.1},
      {.action = "hold_key",
       .params = R"({"text": "Return", "duration": 8})",
       .text = "Held return for 8.0s",
       .events = "key_down return; key_up return",
       .seconds = 5},
      {.action = "scroll",
       .params = R"({"coordinate": [10]})",
       .text = "Scrolled down by 3",
       .events = "wheel down; wheel down; wheel down"},
      {.action = "scroll",
       .params = R"({"direction": "Up", "amount": 1.7})",
       .text = "Scrolled Up by 1",
       .events = "wheel down"},
      {.action = "left_mouse_down",
       .params = R"({"coordinate": [1]})",
       .text = "Left mouse button down",
       .events = "button_down left"},
      {.action = "left_mouse_up",
       .params = R"({"coordinate": [1, 2]})",
       .text = "Left mouse button up",
       .events = "button_up left"},
      {.action = "wait",
       .params = R"({"seconds": 3})",
       .text = "Waited 1.0s",
       .events = "",
       .seconds = 1},
      {.action = "wait",
       .params = R"({"duration": 30})",
       .text = "Waited 10.0s",
       .events = "",
       .seconds = 10}};
  auto executor = on(OperatingSystem::MACOS);
  for (const Case& row : cases) {
    EXPECT_EQ(act(executor, row.action, row.params), row.text);
    EXPECT_EQ(join(std::exchange(desktop.events, {}), "; "), row.events) << row.params;
    EXPECT_DOUBLE_EQ(std::exchange(slept, 0), row.seconds) << row.params;
  }
}

TEST_F(Halvery, TypesKeyByKeyWhereTheClipboardCannotLendItself) {
  const std::string start = replace_all(std::string(50, '.'), ".", "é");
  const std::vector<std::tuple<bool, bool, std::vector<std::string>>> cases = {
      {false, true, {"type " + start + "z"}},
      {true, false, {"paste " + start + "z", "type " + start + "z"}}};
  for (const auto& [clipboard, lending, events] : cases) {
    has_clipboard = clipboard;
    lends_itself = lending;
    EXPECT_EQ(
        run(on(OperatingSystem::LINUX).execute_action("type", {{"text", start + "z"}})).content,
        "Typed: " + start + "...");
    EXPECT_EQ(std::exchange(desktop.events, {}), events);
  }
}

TEST_F(Halvery, FallsBackToTheSystemsCaptureProgram) {
  desktop.present = false;
  setenv("HOME", (home_dir() / "o'neil’s").c_str(), 1);
  const std::string path = latest_png();
  const auto capture_on = [&](OperatingSystem system) {
    auto executor = on(system);
    programs.behaviour = [] { return ProcessResult(); };
    run(executor.get_display_info());
    programs.behaviour = [&] {
      put_file(path, encode_png(Image({.width = 64, .height = 36})));
      return ProcessResult();
    };
    const std::string png = decode_base64(act(executor, "screenshot"));
    EXPECT_EQ(png, read_bytes(path));
    return desktop::decode_png(png).size();
  };

  EXPECT_EQ(capture_on(OperatingSystem::LINUX), (Size{1429, 804}));
  EXPECT_THAT(programs.last_command, ElementsAre("scrot", "-o", path));
  EXPECT_EQ(capture_on(OperatingSystem::MACOS), (Size{1429, 804}));
  EXPECT_THAT(programs.last_command, ElementsAre("screencapture", "-x", path));
  EXPECT_EQ(capture_on(OperatingSystem::WINDOWS), (Size{64, 36}));
  EXPECT_THAT(programs.last_command,
              ElementsAre("powershell", "-Command",
                          testing::EndsWith("o''neil’’s/.tavrel/screenshots/latest.png')}")));
  EXPECT_EQ(std::ranges::distance(fs::directory_iterator(latest_png().parent_path())), 1);
}

TEST_F(Halvery, AFailedFallbackNeverGivesThePreviousPicture) {
  desktop.present = false;
  const std::string previous = encode_png(Image({.width = 4, .height = 4}));
  put_file(latest_png(), previous);
  auto executor = on(OperatingSystem::LINUX);

  EXPECT_THAT(act(executor, "screenshot"), StartsWith("error: Screenshot fallback failed: "));
  programs.behaviour = [] { return ProcessResult{.exit_code = 1, .errors = "no display\n"}; };
  EXPECT_EQ(act(executor, "screenshot"),
            "error: Screenshot fallback failed: scrot ended with status 1: no display");
  EXPECT_EQ(read_bytes(latest_png()), previous);
  EXPECT_FALSE(run(executor.get_display_info()).last_screenshot);
}

TEST(HalveryOnX11, PointerActionsReachTheScaledPixel) {
  const VirtualDisplay display(1920, 1080);
  const TestWindow window("Pad", "pad");
  HalveryExecutor executor;
  std::vector<std::string> expected;
  const std::vector<std::tuple<const char*, const char*, int, int>> clicks = {
      {"left_click", "Clicked", 1, 1},
      {"middle_click", "Middle-clicked", 2, 1},
      {"right_click", "Right-clicked", 3, 1},
      {"double_click", "Double-clicked", 1, 2},
      {"triple_click", "Triple-clicked", 1, 3}};
  for (const auto& [action, verb, button, times] : clicks) {
    EXPECT_EQ(act(executor, action, R"({"coordinate": [714.9, 402]})"),
              fmt::format("{} at (958, 539)", verb));
    for (int i = 0; i < times; ++i) {
      expected.push_back(fmt::format("button_down {} at 958,539", button));
      expected.push_back(fmt::format("button_up {} at 958,539", button));
    }
  }
  for (const std::string way : {"up", "down", "left", "right"}) {
    run(executor.execute_action("scroll", {{"scroll_direction", way}, {"scroll_amount", 2}}));
    expected.insert(expected.end(), 2, "wheel " + way);
  }
  EXPECT_EQ(act(executor, "mouse_move", R"({"coordinate": [100, 50]})"),
            "Moved cursor to (134, 67)");
  EXPECT_EQ(act(executor, "cursor_position"), "Cursor position: (99, 49)");
  EXPECT_EQ(act(executor, "left_click_drag",
                R"({"start_coordinate": [10, 10], "coordinate": [100, 50]})"),
            "Dragged from (13, 13) to (134, 67)");
  expected.insert(expected.end(), {"button_down 1 at 13,13", "button_up 1 at 134,67"});

  ASSERT_TRUE(window.receives(expected.back()));
  EXPECT_EQ(window.events(), expected);
}

TEST(HalveryOnX11, APointOffAnUnscaledScreenIsActedOnAndReportedAtTheEdge) {
  const VirtualDisplay display(1280, 800);
  const TestWindow window("Pad", "pad");
  HalveryExecutor executor;
  EXPECT_EQ(act(executor, "left_click", R"({"coordinate": [5000, 5000]})"),
            "Clicked at (1279, 799)");
  EXPECT_EQ(act(executor, "mouse_move", R"({"coordinate": [-30, 400]})"),
            "Moved cursor to (0, 400)");
  EXPECT_EQ(act(executor, "left_click_drag",
                R"({"start_coordinate": [-1, -1], "coordinate": [640, 1e9]})"),
            "Dragged from (0, 0) to (640, 799)");
  const std::vector<std::string> expected = {"button_down 1 at 1279,799", "button_up 1 at 1279,799",
                                             "button_down 1 at 0,0", "button_up 1 at 640,799"};
  ASSERT_TRUE(window.receives(expected.back()));
  EXPECT_EQ(window.events(), expected);
}

TEST(HalveryOnX11, TextAndKeysArrive) {
  const VirtualDisplay display;
  const TestWindow window("Pad", "pad");
  HalveryExecutor executor;

  EXPECT_EQ(act(executor, "type", R"({"text": "Grüße, 世界\n"})"), "Typed: Grüße, 世界\n");
  ASSERT_TRUE(window.receives("text Grüße, 世界\n"));
  act(executor, "type", R"({"text": "😀!"})");
  ASSERT_TRUE(window.receives("text Grüße, 世界\n😀!"));
  act(executor, "key", R"({"text": "BackSpace"})");
  EXPECT_TRUE(window.receives("text Grüße, 世界\n😀"));
  act(executor, "key", R"({"text": "ctrl+s"})");
  EXPECT_TRUE(window.receives("key_down ctrl+s"));

  // X's own names, in their own case or not, and the plus key alone or in a combination.
  const std::vector<std::pair<const char*, const char*>> keys = {
      {R"({"text": "XF86AudioMute"})", "key_down AudioMute"},  // As GDK names it.
      {R"({"text": "Meta_L"})", "key_down Meta_L"},
      {R"({"text": "hyper_l"})", "key_down Hyper_L"},
      {R"({"text": "ctrl++"})", "key_down ctrl+plus"},
      {R"({"text": "+"})", "key_down plus"},
  };
  for (const auto& [params, event] : keys) {
    EXPECT_THAT(act(executor, "key", params), StartsWith("Pressed: "));
    EXPECT_TRUE(window.receives(event)) << params;
  }
}

/// What a file of /proc holds; empty once the process has gone, or if it is another user's.
/// A file of a process's own in /proc; empty once the process has gone, as it may at any moment.
std::string proc_file(const fs::path& path) {
  try {
    return read_bytes(path);
  } catch (const std::system_error&) {
    return {};
  }
}

/// The xclip processes of the display that `DISPLAY` names.
std::vector<pid_t> xclips_of_this_display() {
  const std::string display = std::string("\0DISPLAY=", 9) + std::getenv("DISPLAY") + '\0';
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (!std::ranges::all_of(name, ::isdigit)) continue;
    if (trim(proc_file(entry.path() / "comm")) == "xclip" &&
        contains('\0' + proc_file(entry.path() / "environ"), display) &&
        is_running(std::stoi(name))) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

TEST(HalveryOnX11, TypingGivesTheClipboardBackAsItWas) {
  const std::string secret = "pa55 wörd ✓";
  struct Case {
    const char* what;
    std::string target;  ///< What the clipboard held before, in which form; none if empty.
    std::string content;
    const char* kind = "form";
    std::string arrives = "text " + secret;
  };
  const std::vector<Case> cases = {
      {.what = "nothing"},
      {.what = "text", .target = "UTF8_STRING", .content = "copied before"},
      // It cannot be put back whole once taken, so the text is typed key by key.
      {.what = "an image",
       .target = "image/png",
       .content = encode_png(Image({.width = 2, .height = 2}))},
      // A button does not paste, so after a while the text is typed key by key: its space
      // presses the button.
      {.what = "text, and a window that does not ask",
       .target = "UTF8_STRING",
       .content = "copied before",
       .kind = "bar",
       .arrives = "clicked Press"}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const VirtualDisplay display;
    const TestWindow window("Form", row.kind);
    const Command clipboard{.argv = {"xclip", "-selection", "clipboard", "-out", "-target",
                                     row.target.empty() ? "UTF8_STRING" : row.target}};
    if (!row.target.empty()) {
      Command copy = shell_command("exec xclip -selection clipboard -in -target " + row.target +
                                   " >/dev/null 2>&1");
      copy.may_leave_background = true;
      ASSERT_TRUE(run(system_runner().run(std::move(copy), 10s, row.content)).ok());
      ASSERT_TRUE(eventually([&] { return run(system_runner().run(clipboard, 10s)).ok(); }));
    }

    const ProcessResult typed =
        run_tavrel({"halvery.execute_action", "action=type", "text=" + secret});
    EXPECT_EQ(typed.exit_code, 0) << typed.output << typed.errors;
    EXPECT_TRUE(window.receives(row.arrives));

    const ProcessResult after = run(system_runner().run(clipboard, 10s));
    EXPECT_EQ(after.ok(), !row.target.empty());
    EXPECT_EQ(after.output, row.content);
    // Only the keeper of what was there before is left, the one that the test started or the
    // one that took its place.
    EXPECT_TRUE(eventually(
        [&] { return xclips_of_this_display().size() == (row.target.empty() ? 0 : 1); }));
  }
}

TEST(HalveryOnX11, OnlyTheWindowWithTheFocusIsGivenTheText) {
  struct Case {
    const char* what;
    VirtualDisplay::Manager manager = VirtualDisplay::Manager::NONE;
    bool window = false;
    bool focus_nothing = false;
  };
  const std::vector<Case> cases = {
      // It does not paste: the clipboard stays lent a while.
      {.what = "a window that does not paste",
       .manager = VirtualDisplay::Manager::OPENBOX,
       .window = true},
      {.what = "no window under the pointer, where the keys go"},
      {.what = "the focus on nothing, so that the keys go nowhere", .focus_nothing = true}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const VirtualDisplay display(1280, 800, row.manager);
    std::optional<TestWindow> window;
    if (row.window) window.emplace("Bar", "bar");
    if (row.focus_nothing) display.focus_nothing();
    // Another client, as a clipboard manager, asks for the clipboard again and again meanwhile.
    fs::remove("stop");
    ChildProcess other(shell_command(
        "while [ ! -e stop ]; do xclip -selection clipboard -out 2>/dev/null || printf refused;"
        " echo; done > asked"));
    const ProcessResult typed =
        run_tavrel({"halvery.execute_action", "action=type", "text=s3cret"});
    EXPECT_EQ(typed.exit_code, 0) << typed.output << typed.errors;
    put_file("stop", "");
    EXPECT_EQ(run(other.wait()), 0);
    const std::string answers = read_bytes("asked");
    EXPECT_THAT(answers, HasSubstr("refused"));
    EXPECT_THAT(answers, testing::Not(HasSubstr("s3cret")));
  }
}

TEST(HalveryOnX11, AScreenshotShowsTheScreenInApiSpace) {
  const VirtualDisplay display(1920, 1080);
  const TestWindow window("Form");
  Batch tavrel;

  const Json result = tavrel.call("halvery.execute_action", {{"action", "screenshot"}})["result"];
  const std::string png = decode_base64(result.at("base64").get<std::string>());
  const Image picture = desktop::decode_png(png);
  const Json& swatch = window.box_of("swatch");
  const Point at =
      ScreenGeometry({.width = 1920, .height = 1080})
          .to_api_coords({.x = swatch[0].get<int>() + 20, .y = swatch[1].get<int>() + 17});

  EXPECT_EQ(picture.size(), (Size{1429, 804}));
  const Image pixel = crop(picture, {.x = at.x, .y = at.y, .width = 1, .height = 1});
  EXPECT_THAT(std::vector(pixel.bytes().begin(), pixel.bytes().end()), ElementsAre(0, 0xC8, 0x53));
  EXPECT_EQ(read_bytes(latest_png()), png);
  EXPECT_EQ(result["saved_to"], latest_png().string());
  EXPECT_EQ(tavrel.call("halvery.get_display_info")["result"]["last_screenshot"],
            latest_png().string());
}

TEST(HalveryWithoutADisplay, FailsTheActionAndSaysWhy) {
  const ProcessResult result = run_tavrel(
      {"batch",
       put_file(
           "calls.jsonl",
           R"({"call": "halvery.execute_action", "args": {"action": "left_click", "coordinate": [1, 2]}})")
           .string()});
  EXPECT_THAT(result.output, HasSubstr("Action left_click failed: No usable display"));
  EXPECT_THAT(result.errors, HasSubstr("Action left_click failed"));
}

}  // namespace
}  // namespace tavrel::halvery

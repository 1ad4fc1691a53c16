#include "support/expect.h"
#include "support/manual_clock.h"
#include "support/program.h"
#include "support/recording_desktop.h"
#include "support/scripted_runner.h"
#include "support/virtual_display.h"
#include "tavrel/pc/context/action_guard.h"
#include "tavrel/pc/context/classify.h"
#include "tavrel/platform/native/window_manager.h"

namespace tavrel::context {
namespace {

using testing::HasSubstr;

const Json NO_PARAMS = Json::object();

TEST(ClassifyApp, FindsTheCategoryAndWhatTheTitleShows) {
  const struct {
    std::string app;
    std::string title;
    AppClassification expected;
  } cases[] = {
      {.app = "Slack", .title = "Docs - Google Chrome", .expected = {.category = "messenger"}},
      {.app = "Password Manager", .title = "", .expected = {.category = "office"}},
      {.app = "", .title = "Inbox - Outlook", .expected = {.category = "office"}},
      {.app = "System Preferences", .title = "\xff", .expected = {}},
      {.app = "chrome",
       .title = "Inbox - Mail - Google Chrome",
       .expected = {.category = "browser", .browser_tab = "Inbox - Mail"}},
      {.app = "firefox",
       .title = "Start Page — Mozilla Firefox",
       .expected = {.category = "browser", .browser_tab = "Start Page"}},
      {.app = "chromium",
       .title = "Docs - Chromium",
       .expected = {.category = "browser", .browser_tab = "Docs"}},
      {.app = "",
       .title = "Inbox - Mail - Chromium",
       .expected = {.category = "browser", .browser_tab = "Inbox - Mail"}},
      {.app = "brave",
       .title = "Docs - Brave Browser",
       .expected = {.category = "browser", .browser_tab = "Docs"}},
      {.app = "chrome",
       .title = "ChatGPT - web.whatsapp.com - Google Chrome",
       .expected = {.category = "ai_chat", .browser_tab = "ChatGPT"}},
      {.app = "safari",
       .title = " web.telegram.org ",
       .expected = {.category = "messenger", .browser_tab = " web.telegram.org "}},
      {.app = "Code",
       .title = "main.py - project - Visual Studio Code",
       .expected = {.category = "editor", .browser_tab = "", .document = "main.py"}},
      {.app = "vim",
       .title = "notes.txt + (~/dir) VIM",
       .expected = {.category = "editor", .browser_tab = "", .document = "notes.txt"}},
      {.app = "notepad", .title = "untitled - Notepad", .expected = {.category = "editor"}},
      {.app = "Slack",
       .title = "general - Acme - slack",
       .expected = {.category = "messenger",
                    .browser_tab = "",
                    .document = "",
                    .chat_context = "general - Acme"}},
      {.app = "WhatsApp",
       .title = "Chat with Zoë",
       .expected =
           {.category = "messenger", .browser_tab = "", .document = "", .chat_context = "Zoë"}},
  };
  for (const auto& [app, title, expected] : cases) {
    EXPECT_EQ(classify_app(app, title).to_dict(), expected.to_dict()) << app << ", " << title;
  }
}

TEST(ContextState, SummarisesWhatIsKnown) {
  EXPECT_EQ(ContextState{.mouse_x = 1}.summary(), "No active window detected");
  const std::string title = std::string(79, 'a') + "é";
  EXPECT_EQ(ContextState{.active_window_title = title}.summary(), "Window: \"" + title + '"');
  EXPECT_EQ((ContextState{.active_window_title = title + "z", .active_document = "a.py"}.summary()),
            "Window: \"" + std::string(77, 'a') + "...\" | Document: a.py");
}

TEST(ActiveWindowProbe, ReadsEachSystemsAnswer) {
  using enum OperatingSystem;
  const struct {
    OperatingSystem system;
    std::vector<std::string> outputs;
    ActiveWindowInfo expected;
  } cases[] = {
      {.system = WINDOWS,
       .outputs = {R"({"Title": "a.txt", "App": "notepad", "PID": 42})"},
       .expected = {.title = "a.txt", .app = "notepad", .pid = 42}},
      {.system = WINDOWS,
       .outputs = {R"({"Title": null, "App": "explorer"})"},
       .expected = {.title = "", .app = "explorer"}},
      {.system = WINDOWS, .outputs = {"[1]"}, .expected = {}},
      {.system = WINDOWS, .outputs = {"not JSON"}, .expected = {}},
      {.system = MACOS,
       .outputs = {"Safari| Home | 7 | Shop |42\n"},
       .expected = {.title = "Home | 7 | Shop", .app = "Safari", .pid = 42}},
      {.system = MACOS, .outputs = {"Finder||4x"}, .expected = {.title = "", .app = "Finder"}},
      {.system = MACOS, .outputs = {"Finder|42"}, .expected = {}},
      {.system = LINUX,
       .outputs = {"7", "caf\xe9", "42", "vim\n"},
       .expected = {.title = "caf\uFFFD", .app = "vim", .pid = 42}},
      {.system = LINUX, .outputs = {"7", "Title", "-1"}, .expected = {.title = "Title"}},
      {.system = LINUX,
       .outputs = {"7; exec", "window id # 0x1a, 0x0", R"(WM_NAME = "a "b"")"},
       .expected = {.title = "a \"b\""}},
      {.system = LINUX, .outputs = {"", ""}, .expected = {}},
  };
  for (const auto& [system, outputs, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(outputs));
    test::ScriptedRunner runner;
    for (const std::string& output : outputs) runner.prints(output);
    EXPECT_EQ(run(probe_active_window(system, runner)).to_dict(), expected.to_dict());
  }
}

TEST(WindowManager, HandsTheTargetOverAsDataOnWindowsAndMacos) {
  test::ScriptedRunner runner;
  const native::WindowManager windows(OperatingSystem::WINDOWS, runner);
  runner.prints("True\r\n").prints("False").prints("");
  EXPECT_EQ(run(windows.focus("$(evil)")), success());
  EXPECT_THAT(runner.last_script(), Not(HasSubstr("evil")));
  EXPECT_EQ(runner.commands.back().env.at("TAVREL_FOCUS_TARGET"), "$(evil)");
  EXPECT_EQ(run(windows.focus("x")), failure("Windows refused to activate: x"));
  EXPECT_EQ(run(windows.focus("x")), failure("No window matching: x"));

  runner.fails("denied");
  EXPECT_EQ(run(native::WindowManager(OperatingSystem::MACOS, runner).focus("a\"b")),
            failure("denied"));
  EXPECT_THAT(runner.last_script(), Not(HasSubstr("a\"b")));
}

/// On macOS, where one child is one probe.
class ContextEngineTest : public testing::Test {
 protected:
  /// Lets the pause after a focus request pass.
  template <typename T>
  T run_through_pause(Async<T> body) {
    test::Background call(std::move(body));
    test::settle();
    clock.advance(ContextEngine::FOCUS_SETTLE_TIME);
    return call.get();
  }

  test::ScriptedRunner osascript;
  test::RecordingDesktop desktop;
  test::ManualClock clock{1000};
  ContextEngine engine{
      {.system = OperatingSystem::MACOS, .runner = osascript, .desktop = desktop, .clock = clock}};
  ActionGuard guard{engine};
};

TEST_F(ContextEngineTest, ReusesAStateForLessThanThreeSeconds) {
  osascript.prints("A||1").prints("B||2").prints("C||3").prints("D||4");
  test::Background early(engine.get_context(false));
  const auto first = run(engine.get_context(false));
  EXPECT_EQ(early.get(), first);

  clock.advance(2.5s);
  EXPECT_EQ(run(engine.get_context(false)), first);
  EXPECT_EQ(first->age, 2500ms);
  clock.advance(0.5s);
  EXPECT_EQ(run(engine.get_context(false))->active_app_name, "B");
  EXPECT_EQ(run(engine.get_context(true))->active_app_name, "C");
  clock.set_now(10);
  EXPECT_EQ(run(engine.get_context(false))->active_app_name, "D");
}

TEST_F(ContextEngineTest, AFailedProbeGivesAnEmptyState) {
  osascript.times_out();
  desktop.present = false;
  EXPECT_EQ(run(engine.get_context(false))->to_dict(), parse_json(R"({
      "active_window": {"title": "", "app": "", "pid": 0, "category": ""},
      "browser_tab": null, "active_document": null, "screen": {"width": 1920, "height": 1080},
      "mouse": {"x": 0, "y": 0}, "captured_at": 1000.0, "is_stale": false})"));
}

TEST_F(ContextEngineTest, KnowsAnAppByNameTitleOrWholeCategory) {
  const std::map<std::string, bool> cases{
      {" SAF ", true}, {"inbox", true}, {"browser", true}, {"", true}, {"brows", false}};
  for (const auto& [target, active] : cases) {
    osascript.prints("Safari|Inbox|1");
    EXPECT_EQ(run(engine.is_app_active(target)), active) << target;
  }
}

TEST_F(ContextEngineTest, AFocusCountsOnlyWhenTheTargetEndsUpInFront) {
  osascript.prints("Mail|Inbox|1");
  EXPECT_TRUE(run(engine.ensure_app("mail")).already_active);

  osascript.prints("Mail|Inbox|1").prints("Notes").prints("Notes|List|2");
  EXPECT_EQ(run_through_pause(engine.ensure_app("notes")).to_dict(),
            (FocusResult{.focused = true, .app = "Notes", .title = "List"}.to_dict()));

  osascript.prints("Notes|List|2").prints("Slack").prints("Updater|Restart now?|3");
  EXPECT_EQ(run_through_pause(engine.ensure_app("slack")).to_dict(),
            FocusResult{.error = "Could not focus: slack"}.to_dict());

  EXPECT_EQ(engine.get_status()["focus_history"], parse_json(R"([
      {"target": "notes", "result_app": "Notes", "result_title": "List", "timestamp": 1000.5,
       "success": true},
      {"target": "slack", "result_app": "", "result_title": "", "timestamp": 1001.0,
       "success": false, "error": "Could not focus: slack"}])"));
}

TEST_F(ContextEngineTest, TheGuardLeavesTheFocusAloneForAnOperationThatOnlyReads) {
  osascript.prints("Mail|Inbox|1");
  for (const char* operation : {"screenshot", "Click"}) {
    const GuardDecision decision = run(guard.check_before_action(operation, NO_PARAMS, "Slack"));
    EXPECT_TRUE(decision.proceed && !decision.focus_result) << operation;
  }
  EXPECT_THROW(run(guard.check_before_action("click", nullptr)), TypeError);
}

TEST_F(ContextEngineTest, TheGuardAttachesAndLogsTheContextAfterAnAction) {
  EXPECT_EQ(run(guard.post_action("screenshot", NO_PARAMS, success())), success());
  EXPECT_EQ(engine.get_status()["recent_actions"][0]["context"], "unknown");

  osascript.prints("Code|a.py - Code|1");
  desktop.pointer = {.x = 512, .y = 384};
  EXPECT_EQ(run(guard.post_action("type", {{"text", "x"}, {"include_base64", true}}, success())),
            parse_json(R"x({"success": true, "_context": {"active_app": "Code",
                "active_window": "a.py - Code", "category": "editor", "mouse_at": "(512, 384)",
                "document": "a.py"}})x"));

  for (int count = 0; count < 9; ++count) engine.log_action("wait", NO_PARAMS, {});
  const Json actions = engine.get_status()["recent_actions"];
  ASSERT_EQ(actions.size(), 10);
  EXPECT_EQ(
      actions[0],
      (Json{{"operation", "type"},
            {"params", {{"text", "x"}}},
            {"context",
             "Active app: Code | Window: \"a.py - Code\" | Category: editor | Document: a.py"},
            {"timestamp", 1000.0}}));
}

/// Its pause lasts until the window manager has done its work, however busy the machine is.
class PatientClock final : public Clock {
 public:
  explicit PatientClock(std::string awaited_title) : _awaited_title(std::move(awaited_title)) {}

  [[nodiscard]] WallTime now() const override { return system_clock().now(); }
  [[nodiscard]] Moment monotonic() const override { return system_clock().monotonic(); }
  Async<> sleep(Seconds /*duration*/) override {
    const Moment deadline = monotonic() + 60s;
    while ((co_await ContextEngine().get_active_window()).title != _awaited_title &&
           monotonic() < deadline) {
      co_await sleep_for(20ms);
    }
  }

 private:
  std::string _awaited_title;
};

TEST(ActionGuardOnADisplay, BringsEvenAMinimisedTargetForward) {
  const test::VirtualDisplay display(1024, 600);
  const test::TestWindow target("-Report (v2) [draft]");
  ASSERT_TRUE(
      run(system_runner().run({{"xdotool", "getactivewindow", "windowminimize", "--sync"}}, 60s))
          .ok());
  const test::TestWindow other("Other");
  PatientClock clock("-Report (v2) [draft]");
  ContextEngine engine({.clock = clock});

  const GuardDecision decision =
      run(ActionGuard(engine).check_before_action("type", NO_PARAMS, "-report (V2) [draft]"));

  ASSERT_TRUE(decision.proceed) << decision.warning.value_or("");
  EXPECT_EQ(decision.context->active_window_pid, target.pid());
  EXPECT_EQ(decision.context->active_app_name, "python3");
  EXPECT_EQ(decision.context->screen_width, 1024);
}

TEST(ActionGuardOnADisplay, TheProgramRefusesAMissingTarget) {
  const test::VirtualDisplay display;
  const test::TestWindow window("Order form");
  test::Batch batch;

  const Json decision = batch.call(
      "guard.check_before_action",
      {{"operation", "click"}, {"params", NO_PARAMS}, {"target_app", "Slack"}})["result"];

  EXPECT_EQ(decision["proceed"], false);
  EXPECT_EQ(
      decision["warning"],
      "Cannot focus Slack: No window matching: Slack. Currently active: python3 - Order form");
  EXPECT_EQ(batch.call("context.get_status")["result"]["focus_history"].size(), 1);
}

}  // namespace
}  // namespace tavrel::context

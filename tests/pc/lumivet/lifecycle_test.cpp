/*
 * Takes the browser tool through whole lifetimes: nothing started, start refused, attached to a
 * running browser, launched, closed, killed and started again. Process counts from pgrep and a
 * look through the temporary directory show what a close leaves behind, while captured log lines
 * tell attaching from launching. Tests that need a launch either point at a closed port or offer a
 * listener that must be turned down. They create the virtual display before the tool, so that it
 * is destroyed after it.
 */
#include <pwd.h>
#include <unistd.h>

#include <csignal>

#include "pc/lumivet/fixture.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/virtual_display.h"
#include "tavrel/base/files.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::lumivet {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;
using LumivetAttached = AttachedTest;

constexpr int CLOSED_PORT = 1;
// The whole record is compared, so a further key in the answer fails a test just as a leftover tab
// does.
const Json NO_TABS = success({{"tabs", Json::array()}, {"count", 0}});

// Runs pgrep with the given arguments and reads one pid from each word of its output. The exit
// status is not consulted, because pgrep reports "no match" as a failure and that is an ordinary
// result here: it gives an empty list.
std::vector<pid_t> processes(std::vector<std::string> criteria) {
  criteria.insert(criteria.begin(), "pgrep");
  const ProcessResult found = run(system_runner().run({.argv = criteria}, 60s));
  std::vector<pid_t> pids;
  for (const auto word : split_words(found.output)) pids.push_back(std::stoi(std::string(word)));
  return pids;
}

// Restricting the search to children of this very process keeps the drivers of tests that run
// beside it out of the count. The match is on the whole command line, not on the process name.
std::vector<pid_t> drivers() {
  return processes({"-P", std::to_string(::getpid()), "-f", "run-driver"});
}

// A browser is known by its profile directory, which must lie below the present temporary
// directory. The pattern leaves out the leading dashes of the switch, which pgrep would take for
// an option of its own.
std::vector<pid_t> browsers() {
  return processes({"-f", "user-data-dir=" + fs::temp_directory_path().string()});
}

// Looks once and does not wait, so processes and directories must be gone by the time the
// preceding close or destructor returns.
void expect_nothing_left() {
  EXPECT_THAT(drivers(), IsEmpty());
  EXPECT_THAT(browsers(), IsEmpty());
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("tavrel-")) << entry;
  }
}

TEST(Lumivet, OperationsOnThePresentStateStartNothing) {
  Lumivet web({.devtools_port = CLOSED_PORT});
  EXPECT_EQ(run(web.list_tabs()), NO_TABS);
  EXPECT_EQ(run(web.close_tab()), failure("Tab None not found"));
  EXPECT_EQ(run(web.switch_tab("tab_0")), failure("Tab tab_0 not found"));
  EXPECT_EQ(run(web.select_ref(1, "x")), failure("Ref [1] not found."));
  EXPECT_EQ(run(web.check_ref(1, true)), failure("Ref [1] not found."));
  // Clicking and typing advise a new snapshot while selecting and checking do not; the texts are
  // compared whole, so the difference is part of the contract.
  EXPECT_EQ(run(web.click_ref(1)), failure("Ref [1] not found. Take a new snapshot first."));
  EXPECT_EQ(run(web.type_ref(1, "x")), failure("Ref [1] not found. Take a new snapshot first."));
  // Comes before the close, which would otherwise clear away whatever an operation had started by
  // mistake.
  expect_nothing_left();
  run(web.close());
}

TEST(Lumivet, SaysInOneLineWhatIsMissingAndLogsItOnce) {
  // Makes two different operations fail for one reason. Both must give the same record, yet the
  // log may hold only one warning for the pair.
  const auto expect_unavailable = [](const fs::path& driver, const std::string& reason) {
    const test::LogCapture log;
    Lumivet web({.devtools_port = CLOSED_PORT, .driver_directory = driver});
    const Json refused = run(web.press_key("a"));
    const std::string error = value_text(refused["error"]);
    EXPECT_THAT(error, StartsWith("Browser not available: " + reason));
    EXPECT_FALSE(contains(error, "\n")) << error;
    EXPECT_EQ(run(web.navigate("about:blank")), refused);
    EXPECT_EQ(std::ranges::count_if(log.lines(),
                                    [](const std::string& line) {
                                      return line.starts_with("warning") &&
                                             contains(line, "Browser not available");
                                    }),
              1)
        << reason;
    // A refused start must also take back whatever it had put into the temporary directory.
    EXPECT_TRUE(fs::is_empty(fs::temp_directory_path())) << reason;
  };
  const fs::path installed = browser::Driver::default_directory();
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  expect_unavailable(installed, "No display: the browser opens a window");
  ::setenv("DISPLAY", ":97", 1);  // A display that nobody serves.
  // The same refusal as with the variable unset: a name in DISPLAY is not enough, a server has to
  // answer.
  expect_unavailable(installed, "No display: the browser opens a window");
  ::unsetenv("DISPLAY");
  // No display is set from here on, yet the driver, Node and the browser are named in turn, so the
  // display is reported only when these three are present.
  expect_unavailable("nowhere", "The Playwright driver is missing");

  // Looked up before PATH is replaced below, after which a Node that is only on PATH could not be
  // found.
  const fs::path node = fs::exists(installed / "node") ? installed / "node" : *find_program("node");
  fs::create_directory("bare");
  fs::create_symlink(installed / "node_modules", "bare/node_modules");
  ::setenv("PATH", "/nowhere", 1);
  expect_unavailable("bare", "Node is missing");
  // With PATH still useless, the link beside the modules is enough to get past the Node check, and
  // the next obstacle is reported.
  fs::create_symlink(node, "bare/node");
  expect_unavailable("bare", "The browser is missing");
}

TEST_F(LumivetAttached, ClosingLeavesTheUsersBrowserAndTabsAlive) {
  const test::LogCapture log;
  show("<title>Mine</title>");
  ok(web.new_tab(site.url("<title>Opened</title><button>Go</button>")));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Connected to existing Chrome via CDP")));

  run(web.close());
  EXPECT_THAT(drivers(), IsEmpty());
  EXPECT_EQ(run(web.list_tabs()), NO_TABS);
  // The page with its button is still open, but refs end with the connection.
  EXPECT_THAT(error_of(web.click_ref(1)), HasSubstr("not found"));

  // Taking a snapshot attaches anew and numbers the three surviving tabs from 0 again, so the
  // active one is tab_2.
  EXPECT_EQ(ok(web.snapshot())["tab_id"], "tab_2");
  EXPECT_THAT(dump_line(ok(web.list_tabs())),
              testing::AllOf(HasSubstr("Mine"), HasSubstr("Opened")));
}

TEST(Lumivet, AttachesOnlyToABrowserOfItsOwnUser) {
  const test::VirtualDisplay display;
  const test::UsersBrowser theirs("nobody");
  const Site site;
  const test::LogCapture log;
  Lumivet web({.devtools_port = theirs.port()});
  const Json shown = run(web.navigate(site.url("<input aria-label=Password>")));
  EXPECT_EQ(shown["snapshot"], R"([1] textbox "Password")");
  EXPECT_TRUE(succeeded(run(web.type_ref(1, "secret"))));
  // The uid is looked up because the number of this account differs between systems.
  EXPECT_THAT(log.lines(), Contains(HasSubstr(fmt::format(
                               "Not attaching to the browser on port {}: it belongs to another "
                               "user (uid {})",
                               theirs.port(), ::getpwnam("nobody")->pw_uid))));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Launched new Chromium browser")));
  run(web.close());
}

TEST(Lumivet, AListenerThatKeepsQuietCostsTwoSecondsAtMost) {
  const test::VirtualDisplay display;
  const test::HttpServer silent(std::vector<test::HttpReply>{{.delivery = test::Delivery::STALL}});
  // Takes what follows the last colon: a URL ending in ":8123" gives 8123.
  const int port = std::stoi(silent.url().substr(silent.url().rfind(':') + 1));
  test::ManualClock clock;
  const test::LogCapture log;
  Lumivet web({.devtools_port = port}, clock);

  test::Background opening(web.new_tab());
  // The clock may move only once the probe is under way; advanced earlier, the two seconds could
  // pass before their countdown began.
  ASSERT_TRUE(test::eventually([&] { return !silent.requests().empty(); }));
  test::settle();
  EXPECT_FALSE(opening.done());
  clock.advance(2s);
  EXPECT_TRUE(succeeded(opening.get()));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("it gave no DevTools answer within 2 seconds")));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Launched new Chromium browser")));
  run(web.close());
}

TEST_F(LumivetAttached, DownloadsGoWhereTheUserExpectsThem) {
  const fs::path downloads = home_dir() / "Downloads";
  show("<a download=note.txt href='data:,hello'>Get</a>");
  ok(web.click_ref(1));
  EXPECT_TRUE(test::eventually([&] { return fs::exists(downloads / "note.txt"); }));
}

TEST(Lumivet, AnOrdinaryUsersBrowserRunsInChromiumsOwnSandbox) {
  const test::VirtualDisplay display;
  // A directory that the user can reach, unlike the scratch home.
  const fs::path home = make_temp_dir("/tmp/tavrel-nobody-");
  // Registered before the assertions below, which return early when they fail.
  const ScopeExit remove([&] { fs::remove_all(home); });
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  // Chromium does not run its sandbox as root, so the whole program runs as another user. The
  // group is given by number because its name varies between distributions.
  const ProcessResult shown = run(system_runner().run(
      {.argv = {"setpriv", "--reuid=nobody", "--regid=" + std::to_string(nobody->pw_gid),
                "--clear-groups", "env", "HOME=" + home.string(), "TMPDIR=" + home.string(),
                (installation_dir() / "bin/tavrel").string(), "lumivet.navigate",
                "url=chrome://sandbox"}},
      120s));
  EXPECT_THAT(shown.output, HasSubstr("You are adequately sandboxed.")) << shown.errors;
}

// Members are destroyed in reverse order, so the tool goes before the site and the display it
// uses. It is optional so that a test can destroy it midway.
class LumivetLaunched : public testing::Test {
 protected:
  test::VirtualDisplay display;
  Site site;
  std::optional<Lumivet> web{Options{.devtools_port = CLOSED_PORT}};
};

TEST_F(LumivetLaunched, StartsWithoutTabsAndLeavesNothingBehind) {
  const test::LogCapture log;
  // Even this failing snapshot launches the browser, as the log shows below.
  EXPECT_EQ(run(web->snapshot()), failure("No active tab. Use navigate to open a page."));
  EXPECT_EQ(run(web->wait_for_text("x")), failure("No active tab"));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Launched new Chromium browser")));

  EXPECT_EQ(run(web->navigate(site.url("<button onclick=log(1)>Go</button>")))["tab_id"], "tab_0");
  run(web->click_ref(1));
  EXPECT_EQ(
      run(web->evaluate("[innerWidth, innerHeight, navigator.webdriver, ...events]"))["result"],
      Json({1280, 720, false, 1}));
  run(web->close_tab());
  EXPECT_EQ(run(web->check_ref(1, true)), failure("No active tab"));
  // With its only tab closed, the browser numbers from 0 again.
  EXPECT_EQ(run(web->navigate("about:blank"))["tab_id"], "tab_0");

  // Proves that the search does find a running browser; otherwise the check for none after the
  // close would mean nothing.
  EXPECT_THAT(browsers(), testing::Not(IsEmpty()));
  run(web->close());
  expect_nothing_left();

  EXPECT_EQ(run(web->navigate("about:blank"))["tab_id"], "tab_0");
  // Here the destructor alone must clean up, without a call to close.
  web.reset();
  expect_nothing_left();
}

TEST_F(LumivetLaunched, ADeadBrowserOrDriverFailsTheWaitingCallAndTheNextStartsAfresh) {
  for (const auto victims : {&browsers, &drivers}) {
    run(web->navigate(site.url("<button>Old</button>")));
    ASSERT_TRUE(succeeded(run(web->new_tab(site.url("<button>Old</button>")))));
    // The promise never settles, so only the death of the process can end this call. The flag it
    // sets tells that the script is running before anything is killed.
    test::Background waiting(web->evaluate("new Promise(() => window.waiting = true)"));
    ASSERT_TRUE(
        test::eventually([&] { return run(web->evaluate("window.waiting"))["result"] == true; }));

    for (const pid_t pid : victims()) ::kill(pid, SIGKILL);
    EXPECT_FALSE(succeeded(waiting.get()));

    // The loss may be noticed late, so the snapshot is repeated until it reports a new browser
    // without tabs.
    EXPECT_TRUE(test::eventually([&] {
      return run(web->snapshot()) == failure("No active tab. Use navigate to open a page.");
    }));
    EXPECT_EQ(run(web->list_tabs()), NO_TABS);
    EXPECT_EQ(run(web->select_ref(1, "x")), failure("Ref [1] not found."));
  }
  run(web->close());
  expect_nothing_left();
}

}  // namespace
}  // namespace tavrel::lumivet

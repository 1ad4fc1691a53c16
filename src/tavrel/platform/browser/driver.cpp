/*
 * Runs the Playwright driver as a child process and reaches browsers through it. `Driver::start`
 * builds a `State`, whose three tasks carry messages between the process's streams and one shared
 * `Connection`, then greets the driver and keeps the Chromium object that the greeting leads to.
 * `launch` and `connect_over_cdp` are calls on that object, and both return a `Browser`. `stop`
 * and the destruction of `State` close the same connection, so either may come first.
 */
#include "tavrel/platform/browser/driver.h"

#include <unistd.h>

#include <array>
#include <system_error>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/log.h"
#include "tavrel/platform/browser/connection.h"
#include "tavrel/platform/browser/framing.h"
#include "tavrel/platform/browser/workspace.h"
#include "tavrel/platform/process/child_process.h"

namespace tavrel::browser {
namespace {

constexpr Logger LOG{"tavrel.browser"};
constexpr Seconds START_TIMEOUT = 60s;
constexpr Seconds LAUNCH_TIMEOUT = 180s;
constexpr Seconds STOP_TIMEOUT = 10s;
constexpr std::array BROWSER_PROGRAMS{"chromium", "chromium-browser", "google-chrome",
                                      "google-chrome-stable", "chrome"};

Command driver_command(const fs::path& directory, const fs::path& workspace) {
  const fs::path script = directory / "node_modules/playwright-core/cli.js";
  if (!fs::exists(script))
    throw NotInstalled("The Playwright driver is missing: " + script.string() +
                       ". `./dev setup` installs it");

  // A `node` that lies beside the driver wins over one on the search path.
  const auto node = is_executable(directory / "node") ? directory / "node" : find_program("node");
  if (!node) throw NotInstalled("Node is missing: the Playwright driver needs version 20 or later");

  // Interrupted, and at the end of its input, the driver closes its browsers before it goes.
  return {.argv = {node->string(), script.string(), "run-driver"},
          .env = {{"TMPDIR", workspace.string()}},
          .orphan_signal = SIGINT};
}

// The names are tried in their order in `BROWSER_PROGRAMS`, and the first one found is taken: with
// both chromium and google-chrome installed, chromium runs.
fs::path find_browser(const fs::path& playwrights_own) {
  if (is_executable(playwrights_own)) return playwrights_own;
  for (const char* name : BROWSER_PROGRAMS) {
    if (auto program = find_program(name)) return *program;
  }
  throw NotInstalled(
      "The browser is missing: neither Chromium nor Chrome is on the search path. Debian's "
      "package chromium provides it");
}

// Reader and connection come by value, so the coroutine keeps them for as long as it reads. A
// message that cannot be parsed or applied closes the connection, with the reason in its text,
// rather than escaping from the task.
Async<> carry_in(StreamReader output, std::shared_ptr<Connection> connection) {
  try {
    while (auto message = co_await read_message(output)) connection->receive(std::move(*message));
    connection->close("The Playwright driver has ended");
  } catch (const std::exception& error) {
    connection->close(std::string("The Playwright driver cannot be understood: ") + error.what());
  }
}

Async<> carry_out(StreamWriter input, std::shared_ptr<Connection> connection) {
  try {
    while (const auto message = co_await connection->next_outgoing()) {
      co_await input.write(frame_message(*message));
    }
  } catch (const std::system_error&) {
    // A failed write, as to a broken pipe, counts as the end of the driver.
    connection->close("The Playwright driver has ended");
  }
  // Reached after a failed write as well as when nothing more is to be sent. This is how the
  // driver sees the end of its input.
  input.close();
}

// Besides logging, this keeps the stream drained: a pipe that nobody reads fills up and blocks its
// writer.
Async<> log_complaints(StreamReader errors) {
  while (const auto line = co_await errors.read_line()) LOG.warning("Driver: {}", *line);
}

}  // namespace

// The order of the members matters. The workspace comes first because the process's command needs
// its path, and the connection exists before the constructor's body hands it to the carriers.
// Destruction closes the connection, then runs backwards: carriers, connection, process, and the
// workspace last, once the process no longer needs it.
struct Driver::State {
  explicit State(const fs::path& directory) : process(driver_command(directory, workspace.path())) {
    carriers.start(carry_in(std::move(process.output()), connection), "driver output");
    carriers.start(carry_out(std::move(process.input()), connection), "driver input");
    carriers.start(log_complaints(std::move(process.errors())), "driver errors");
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { disconnect(); }

  void disconnect() const { connection->close("The Playwright driver was stopped"); }
  Async<> wait_for_exit() { co_await process.wait(); }

  Workspace workspace;
  ChildProcess process;
  std::shared_ptr<Connection> connection = std::make_shared<Connection>();
  TaskGroup carriers;
};

fs::path Driver::default_directory() { return installation_dir() / "share/tavrel/driver"; }

Async<std::unique_ptr<Driver>> Driver::start(fs::path directory) {
  // If the greeting fails or times out, the exception destroys `state`, and the process goes with
  // it.
  auto state = std::make_unique<State>(directory);
  const Remote root(state->connection, "");
  const Json greeting = co_await with_timeout(
      root.call("initialize", {{"sdkLanguage", "javascript"}}), START_TIMEOUT);
  // The greeting holds only a reference. The object behind it, and the Chromium object that its
  // initializer names, must already be in our mirror, so their creation events have to be applied
  // before the reply is used.
  Remote chromium = root.at(root.at(greeting.at("playwright")).state().initializer.at("chromium"));
  co_return std::unique_ptr<Driver>(new Driver(std::move(state), std::move(chromium)));
}

Driver::Driver(std::unique_ptr<State> state, Remote chromium)
    : _state(std::move(state)), _chromium(std::move(chromium)) {}

// Defaulted here, where `State` is complete, because the `unique_ptr` must be able to delete it.
Driver::~Driver() = default;

Async<Browser> Driver::launch(LaunchOptions options) {
  // A copy in the coroutine's own frame: nothing after this line reads `this` across a suspension.
  const Remote chromium = _chromium;
  const fs::path program =
      find_browser(chromium.state().initializer.at("executablePath").get<std::string>());
  // Chromium cannot start as root with its sandbox, and the driver turns the sandbox off unless
  // asked to keep it.
  const Json launched = co_await chromium.call("launch",
                                               {{"executablePath", program.string()},
                                                {"headless", options.headless},
                                                {"chromiumSandbox", ::geteuid() != 0},
                                                {"args", options.args}},
                                               LAUNCH_TIMEOUT);
  co_return Browser(chromium.at(launched.at("browser")));
}

Async<Browser> Driver::connect_over_cdp(std::string endpoint, Seconds timeout) {
  const Remote chromium = _chromium;
  const Json attached = co_await chromium.call(
      "connectOverCDP", {{"endpointURL", std::move(endpoint)}, {"isLocal", true}}, timeout);
  const Remote browser = chromium.at(attached.at("browser"));

  // The driver has just sent the user's downloads to a directory that it deletes when it leaves.
  const Remote session = browser.at((co_await browser.call("newBrowserCDPSession")).at("session"));
  co_await session.perform(
      "send", {{"method", "Browser.setDownloadBehavior"}, {"params", {{"behavior", "default"}}}});
  // The user's pages keep their dialogs for the user to answer.
  for (const Remote& context : browser.children("BrowserContext")) {
    // Done for each context that the browser has now, before the caller gets the `Browser` and can
    // look for elements.
    co_await prepare_element_lookup(context);
    co_await context.perform("updateSubscription", {{"event", "dialog"}, {"enabled", true}});
  }
  co_return Browser(browser);
}

Async<> Driver::stop() {
  // Taking the state out first makes a second call return at once, even while this one is still
  // waiting.
  const std::unique_ptr<State> state = std::move(_state);
  if (!state) co_return;
  state->disconnect();
  // The result is ignored on purpose: a driver that is still running after the time-out goes when
  // `state` is destroyed at the end of this coroutine.
  co_await ends_within(state->wait_for_exit(), STOP_TIMEOUT);
}

}  // namespace tavrel::browser

#include <pwd.h>
#include <unistd.h>

#include "support/expect.h"
#include "support/http_server.h"
#include "support/scratch.h"
#include "tavrel/platform/browser/devtools_port.h"
#include "tavrel/platform/browser/driver.h"
#include "tavrel/platform/process/child_process.h"

namespace tavrel::browser {
namespace {

TEST(Browser, StorageIsSavedPrivatelyAndRestoredAndHandlesOutliveTheDriver) {
  const test::HttpServer site(std::vector<test::HttpReply>{
      {.body = "<input type=file id=upload>", .headers = {{"Content-Type", "text/html"}}}});
  const auto driver = run(Driver::start());
  const Browser browser = run(driver->launch({.headless = true}));
  const auto visit = [&](const Context& context) {
    Page page = run(context.new_page());
    run(page.goto_(site.url()));
    return page;
  };

  const Context first = run(browser.new_context());
  run(visit(first).evaluate("document.cookie = 'who=ann'; localStorage.tint = 'blue'"));
  run(first.save_storage_state("state.json"));
  run(first.close());
  EXPECT_EQ(fs::status("state.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);

  const Page page = visit(run(browser.new_context({.storage_state = "state.json"})));
  EXPECT_EQ(run(page.evaluate("`${document.cookie} ${localStorage.tint}`")), "who=ann blue");

  test::put_file("note.txt", "hello");
  run(page.locator("#upload").set_input_files("note.txt"));
  EXPECT_EQ(run(page.evaluate("upload.files[0].text()")), "hello");
  EXPECT_THROW(run(page.locator("#upload").set_input_files("missing.txt")), BrowserError);

  run(browser.close());
  EXPECT_FALSE(browser.is_connected());
  run(driver->stop());
  EXPECT_THROW(run(page.title()), BrowserError);
}

int port_of(const test::HttpServer& server) {
  return std::stoi(server.url().substr(server.url().rfind(':') + 1));
}

TEST(DevtoolsPort, NamesTheOwnersOfTheSocketsThatTakeLoopbackConnections) {
  constexpr auto LISTEN = R"(import socket, sys, time
family = socket.AF_INET6 if ':' in sys.argv[1] else socket.AF_INET
server = socket.socket(family)
server.bind((sys.argv[1], 0))
server.listen()
print(server.getsockname()[1], flush=True)
time.sleep(600))";
  const uid_t nobody = ::getpwnam("nobody")->pw_uid;
  for (const auto& [address, takes] : std::vector<std::pair<std::string, bool>>{
           {"127.0.0.1", true}, {"0.0.0.0", true}, {"::", true}, {"::1", false}}) {
    ChildProcess listener({.argv = {"setpriv", "--reuid=nobody", "--clear-groups", "python3", "-c",
                                    LISTEN, address}});
    const int port = std::stoi(run(listener.output().read_line()).value_or("0"));
    EXPECT_EQ(loopback_listeners(port), takes ? std::vector{nobody} : std::vector<uid_t>{})
        << address;
  }

  const test::HttpServer ours(std::vector<test::HttpReply>{{.status = 404}});
  EXPECT_EQ(loopback_listeners(port_of(ours)), std::vector{::geteuid()});
  EXPECT_FALSE(run(answers_devtools(port_of(ours), 60s)));
  const test::HttpServer version(std::vector<test::HttpReply>{{.body = "{}"}});
  EXPECT_TRUE(run(answers_devtools(port_of(version), 60s)));
  EXPECT_FALSE(run(answers_devtools(1, 60s)));
}

}  // namespace
}  // namespace tavrel::browser

/// Lumivet against Playwright's own Node client, each attached to a Chromium of its own.
#include <fmt/format.h>

#include <stdexcept>

#include "compare.h"
#include "support/http_server.h"
#include "support/scratch.h"
#include "support/users_browser.h"
#include "tavrel/base/async/task.h"
#include "tavrel/pc/lumivet/lumivet.h"

namespace tavrel {
namespace {

// The titles in `measure` spell this number out as 10, so they must change with it.
constexpr int REPEATS = 10;

// The field and the "Go" button are the first two controls, which is why the loop starts at 2: for
// 20 controls it adds 18 buttons. Fewer than 2 still gives those two.
test::HttpReply page_with(int controls) {
  std::string html = "<!doctype html><title>Bench</title><input id=field><button id=go>Go</button>";
  for (int number = 2; number < controls; ++number) {
    html += fmt::format("<button>Item {}</button>", number);
  }
  return {.body = html, .headers = {{"Content-Type", "text/html"}}};
}

// The returned function owns copies of `count` and `operation`, but the operations passed in refer
// to locals of `measure`, so it must be called before `measure` ends. Each operation finishes
// before the next begins.
std::function<void()> ours(int count, std::function<Async<Json>()> operation) {
  return [=] {
    for (int done = 0; done < count; ++done) {
      const Json record = run(operation());
      if (!succeeded(record)) throw std::runtime_error(dump_line(record));
    }
  };
}

class NodeClient {
 public:
  std::function<void()> doing(const std::string& action, int count, const std::string& argument) {
    // The request is built once, outside the timing. The count travels in it, so a single line out
    // and a single line back cover all the repeats.
    return [this, line = dump_line({action, count, argument}) + "\n"] {
      run(_node.input().write(line));
      if (!run(_node.output().read_line()))
        throw std::runtime_error(run(_node.errors().read_all()));
    };
  }

 private:
  // The order of these members matters: `_node` is started with the driver's path and the
  // browser's port, so both must exist first. On destruction the Node process goes before its
  // browser.
  fs::path _driver = browser::Driver::default_directory();
  test::UsersBrowser _chrome;
  ChildProcess _node{{.argv = {is_executable(_driver / "node") ? _driver / "node" : "node",
                               PEER_SCRIPT, _driver, std::to_string(_chrome.port())}}};
};

void measure() {
  const test::HttpServer small({page_with(20)});
  const test::HttpServer large({page_with(2000)});
  const test::UsersBrowser chrome;
  lumivet::Lumivet web({.devtools_port = chrome.port()});
  NodeClient peer;

  // Navigation has to come first, since the clicks and fills below work on the page that it leaves
  // open in each browser.
  bench::compare({.what = "10 navigations", .peer = "Playwright for Node", .at_most = 1.1},
                 ours(REPEATS, [&] { return web.navigate(small.url()); }),
                 peer.doing("navigate", REPEATS, small.url()));
  bench::compare({.what = "10 clicks", .peer = "Playwright for Node", .at_most = 1.1},
                 ours(REPEATS, [&] { return web.click({.selector = "#go"}); }),
                 peer.doing("click", REPEATS, "#go"));
  const Json field = {{"selector", "#field"}, {"value", "text"}};
  bench::compare({.what = "10 fills", .peer = "Playwright for Node", .at_most = 1.1},
                 ours(REPEATS, [&] { return web.fill_form(std::vector<Json>(1, field)); }),
                 peer.doing("fill", REPEATS, "#field"));

  // Moves both browsers to the large page, untimed. The last pair of parentheses calls the
  // function that was just made.
  ours(1, [&] { return web.navigate(large.url()); })();
  peer.doing("navigate", 1, large.url())();
  bench::compare(
      {.what = "snapshot of 2,000 controls", .peer = "fetching the tree alone", .at_most = 1.5},
      ours(1, [&] { return web.snapshot(); }), peer.doing("tree", 1, ""));
  run(web.close());
}

}  // namespace
}  // namespace tavrel

int main() {
  const tavrel::test::ScratchHome home;
  tavrel::measure();
}

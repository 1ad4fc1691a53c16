#include "support/expect.h"
#include "support/http_server.h"
#include "support/scratch.h"
#include "tavrel/platform/browser/driver.h"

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

}  // namespace
}  // namespace tavrel::browser

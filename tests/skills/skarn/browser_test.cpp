#include "skills/skarn/fixture.h"
#include "support/http_server.h"
#include "support/manual_clock.h"

namespace tavrel::skarn {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

struct SkarnBrowser : Skarn {
  /// Whether a live process other than this one has this test's home: the driver or its browser.
  static bool browser_is_running() {
    const std::string home = "HOME=" + home_dir().string() + '\0';
    for (const auto& process : fs::directory_iterator("/proc")) {
      try {
        if (contains(read_bytes(process.path() / "environ"), home)) return true;
      } catch (const std::system_error&) {
        continue;  // No process, or not ours, or gone.
      }
    }
    return false;
  }

  void TearDown() override {
    EXPECT_TRUE(test::eventually([] { return !browser_is_running(); }));
  }

  test::HttpServer site{{{.body = R"html(<title>Form</title><input id=name><input id=file type=file>
      <button onclick="document.body.insertAdjacentHTML('beforeend', '<p>Hello</p>')">Go</button>
      <button>Other</button>)html",
                          .headers = {{"Content-Type", "text/html"}}}}};
  Json params = {{"url", site.url() + "/"}};
};

TEST_F(SkarnBrowser, DrivesAPageThroughTheContextAndThroughItsHandle) {
  const std::string upload = test::put_file("upload.txt", "x");
  const auto result = passes(R"py(
    await ctx.browser_save_session()
    page, _ = await asyncio.gather(ctx.browser_open(), ctx.browser_navigate(params["url"]))
    await ctx.browser_type("#name", "secret", timeout=60000)
    await ctx.browser_click("button", 60000)
    await ctx.browser_wait("p")
    assert "Hello" in await ctx.browser_get_text()
    await ctx.browser_upload("#file", os.path.abspath("upload.txt"))
    fields = "() => [document.querySelector('#name').value, file.files[0].name]"
    assert await ctx.browser_evaluate(fields) == ["secret", "upload.txt"]
    assert open(await ctx.browser_screenshot("shots/a"), "rb").read(4) == b"\x89PNG"
    with raises(RuntimeError): await ctx.browser_click("#missing", timeout=50)

    await page.goto(params["url"] + "again", wait_until="load")
    assert (page.url, await page.title()) == (params["url"] + "again", "Form")
    await page.fill("#name", "direct", timeout=60000)
    await page.click("button")
    await page.wait_for_selector("p")
    await page.set_input_files("#file", "upload.txt")
    assert await page.evaluate(fields) == ["direct", "upload.txt"]
    assert await page.screenshot(path="b.png") == open("b.png", "rb").read()
    await page.close()
    with raises(RuntimeError): await ctx.browser_get_text()
)py",
                             params);
  EXPECT_THAT(
      messages(result),
      ElementsAre("Starting skill: demo", "Browser opened", "Navigated to " + site.url() + "/",
                  "Typed into: #name", "Clicked: button", "Uploaded " + upload + " to #file",
                  "Screenshot saved: " + (output / "shots/a.png").string()));
}

TEST_F(SkarnBrowser, AMistakenCallDoesNotLogWhatWasToBeTyped) {
  const auto result = run(
      start("  await ctx.browser_type('#name', params['text'], delay=5)", {{"text", "secret"}}));
  EXPECT_THAT(result.error.value_or(""), StartsWith("TypeError: "));
  EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("secret"))));
}

TEST_F(SkarnBrowser, ASavedCookieReachesTheNextRunAndOnlyItsOwner) {
  passes(R"(
    await (await ctx.browser_open()).goto(params["url"])
    await ctx.browser_evaluate("document.cookie = 'who=me'")
    await ctx.browser_save_session()
    await ctx.browser_evaluate("document.cookie = 'unsaved=1'")
    await ctx.browser_close()
    assert await ctx.browser_evaluate("location.href") == "about:blank"
)",
         params);
  const fs::path directory = home_dir() / ".tavrel/browser_session";
  EXPECT_EQ(fs::status(directory).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(directory / "state.json").permissions(), fs::perms(0600));

  passes(R"(
    await (await ctx.browser_open()).goto(params["url"])
    assert await ctx.browser_evaluate("document.cookie") == "who=me"
)",
         params);
}

TEST_F(SkarnBrowser, ACancelledRunClosesItsBrowser) {
  test::Background running(start(R"(
    await ctx.browser_open()
    open("opened", "w").close()
    await ctx.browser_wait("#never", timeout=0)
)"));
  ASSERT_TRUE(test::eventually([] { return fs::exists("opened"); }));
  EXPECT_TRUE(browser_is_running());
  running.cancel();
  EXPECT_THROW(running.get(), Cancelled);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Browser closed")));
}

TEST_F(SkarnBrowser, AFailedOpenIsLoggedAndLeavesNoProcess) {
  test::put_file(home_dir() / ".tavrel/browser_session/state.json", "not json");
  test::Background running(start(R"(
    with raises(Exception): await ctx.browser_open()
    open("failed", "w").close()
    while not os.path.exists("go"): await asyncio.sleep(0.01)
)"));
  ASSERT_TRUE(test::eventually([] { return fs::exists("failed"); }));
  EXPECT_TRUE(test::eventually([] { return !browser_is_running(); }));
  test::put_file("go", "");
  EXPECT_THAT(messages(running.get()), Contains(StartsWith("Failed to open browser: ")));
}

TEST_F(SkarnBrowser, APageScriptThatNeverEndsIsGivenUpAfterHalfAMinute) {
  test::ManualClock clock;
  const PythonSkillRunner frozen(DEFAULT_LLM_MODEL, clock);
  install("demo", PRELUDE + std::string(R"py(
    page = await ctx.browser_open()
    await page.goto(params["url"])
    calls = [(page.evaluate, "new Promise(() => {})"), (ctx.browser_evaluate, "while (true) {}")]
    for number, (evaluate, script) in enumerate(calls):
        open(f"evaluating {number}", "w").close()
        with raises(RuntimeError, "The script did not finish within 30 seconds."):
            await evaluate(script)
)py"));
  test::Background running(frozen.run("demo", params));
  for (const char* started : {"evaluating 0", "evaluating 1"}) {
    ASSERT_TRUE(test::eventually([&] { return fs::exists(started); })) << started;
    test::settle();
    clock.advance(29s);
    EXPECT_FALSE(running.done()) << started;
    clock.advance(1s);
  }
  const PythonSkillResult result = running.get();
  EXPECT_EQ(result.success, true) << result.error.value_or("") << join(log.lines(), "\n");
}

}  // namespace
}  // namespace tavrel::skarn

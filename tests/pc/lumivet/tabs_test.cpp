#include "pc/lumivet/fixture.h"
#include "tavrel/base/text.h"

namespace tavrel::lumivet {
namespace {

using testing::HasSubstr;

class LumivetTabs : public AttachedTest {
 protected:
  /// Such as "tab_0=Home *tab_1=News", where the star marks the active tab.
  std::string tabs() {
    const Json listing = ok(web.list_tabs());
    std::vector<std::string> words;
    for (const Json& tab : listing["tabs"]) {
      words.push_back((tab["active"] == true ? "*" : "") + tab.value("tab_id", "") + "=" +
                      tab.value("title", tab.value("url", "")));
    }
    EXPECT_EQ(listing["count"], words.size());
    return join(words, " ");
  }

  std::string page(const std::string& title) {
    return site.url(fmt::format("<title>{0}</title><button>{0}</button>", title));
  }
};

TEST_F(LumivetTabs, TabsAreOpenedSwitchedAndClosedWithoutTakingEachOthersIds) {
  EXPECT_EQ(ok(web.navigate(page("A"))), success({{"url", page("A")},
                                                  {"title", "A"},
                                                  {"tab_id", "tab_0"},
                                                  {"snapshot", R"([1] button "A")"},
                                                  {"element_count", 1}}));
  const Json second = success(
      {{"tab_id", "tab_1"}, {"url", page("B")}, {"title", "B"}, {"snapshot", R"([1] button "B")"}});
  EXPECT_EQ(ok(web.new_tab(page("B"))), second);
  EXPECT_EQ(ok(web.navigate(page("C"), "tab_9"))["tab_id"], "tab_2");
  ok(web.navigate(page("D"), "tab_0"));
  ok(web.click_ref(1));
  EXPECT_EQ(tabs(), "*tab_0=D tab_1=B tab_2=C");

  EXPECT_EQ(ok(web.switch_tab("tab_1")), second);
  EXPECT_EQ(ok(web.close_tab("tab_0")), success({{"closed", "tab_0"}}));
  EXPECT_EQ(tabs(), "tab_1=B *tab_2=C");
  EXPECT_EQ(ok(web.new_tab()),
            success({{"tab_id", "tab_3"}, {"url", "about:blank"}, {"title", "New Tab"}}));
  EXPECT_EQ(ok(web.close_tab())["closed"], "tab_3");
  EXPECT_EQ(tabs(), "tab_1=B *tab_2=C");
}

TEST_F(LumivetTabs, ATabThatFailedToLoadStaysAndOneThatClosedItselfIsReplaced) {
  ok(web.navigate(page("A")));
  EXPECT_THAT(error_of(web.new_tab("no address")), HasSubstr("invalid URL"));
  EXPECT_EQ(tabs(), "tab_0=A *tab_1=");

  js("setTimeout(close)");
  EXPECT_TRUE(test::eventually([&] { return tabs() == "tab_0=A *tab_1=unknown"; })) << tabs();
  EXPECT_THAT(error_of(web.snapshot()), testing::StartsWith("Snapshot failed: "));
  ok(web.navigate(page("B")));
  EXPECT_EQ(tabs(), "tab_0=A *tab_1=B");
}

TEST_F(LumivetTabs, WaitForNavigationWaitsForTheDocument) {
  ok(web.navigate(page("A")));
  EXPECT_EQ(ok(web.wait_for_navigation()), success({{"url", page("A")}, {"title", "A"}}));

  js(fmt::format("setTimeout(() => location = '{}')",
                 site.url(fmt::format("<script src='{}'></script>", site.stalling_url()))));
  ASSERT_TRUE(test::eventually([&] { return !succeeded(run(web.wait_for_navigation(50))); }));
  EXPECT_EQ(run(web.wait_for_navigation(50)), failure("Timeout 50ms exceeded."));

  EXPECT_EQ(run(web.wait_for_navigation(0)), failure("Timeout 0ms exceeded."));
  test::Background waiting(web.wait_for_navigation(60'000));
  js("stop(); setTimeout(() => location = '" + page("B") + "')");
  EXPECT_TRUE(succeeded(waiting.get()));
}

}  // namespace
}  // namespace tavrel::lumivet

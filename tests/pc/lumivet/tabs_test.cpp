/*
 * Follows the tool's list of tabs through opening, switching, closing, failed loads and pages that
 * close themselves, and checks that the user's own tabs are left alone. Most steps compare the
 * whole list in a one-line form, so a wrong id, title or active mark shows at once. Numbering goes
 * on upwards while tabs remain, and the id of a closed tab is not given out again.
 */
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
      // A tab without a title in the listing is shown by its URL.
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

// The user's own blank tab, tab_0, is there throughout.
TEST_F(LumivetTabs, TabsAreOpenedSwitchedAndClosedWithoutTakingEachOthersIds) {
  EXPECT_EQ(ok(web.navigate(page("A"))), success({{"url", page("A")},
                                                  {"title", "A"},
                                                  {"tab_id", "tab_1"},
                                                  {"snapshot", R"([1] button "A")"},
                                                  {"element_count", 1}}));
  const Json second = success(
      {{"tab_id", "tab_2"}, {"url", page("B")}, {"title", "B"}, {"snapshot", R"([1] button "B")"}});
  EXPECT_EQ(ok(web.new_tab(page("B"))), second);
  // An unknown id is not adopted: the page opens in a new tab under the next number, 3 and not 9.
  EXPECT_EQ(ok(web.navigate(page("C"), "tab_9"))["tab_id"], "tab_3");
  ok(web.navigate(page("D"), "tab_1"));
  // Navigating to tab_1 also made it active, so this ref belongs to page D.
  ok(web.click_ref(1));
  EXPECT_EQ(tabs(), "tab_0= *tab_1=D tab_2=B tab_3=C");

  EXPECT_EQ(ok(web.switch_tab("tab_2")), second);
  EXPECT_EQ(ok(web.close_tab("tab_1")), success({{"closed", "tab_1"}}));
  // After a close the last tab in the list is active, even though tab_2 was active and tab_1 was
  // the one closed.
  EXPECT_EQ(tabs(), "tab_0= tab_2=B *tab_3=C");
  EXPECT_EQ(ok(web.new_tab()),
            success({{"tab_id", "tab_4"}, {"url", "about:blank"}, {"title", "New Tab"}}));
  EXPECT_EQ(ok(web.close_tab())["closed"], "tab_4");
  EXPECT_EQ(tabs(), "tab_0= tab_2=B *tab_3=C");
}

TEST_F(LumivetTabs, ATabThatFailedToLoadStaysAndOneThatClosedItselfIsReplaced) {
  ok(web.navigate(page("A")));
  EXPECT_THAT(error_of(web.new_tab("no address")), HasSubstr("invalid URL"));
  EXPECT_EQ(tabs(), "tab_0= tab_1=A *tab_2=");

  // The timer lets the evaluation return before its page closes.
  js("setTimeout(close)");
  EXPECT_TRUE(test::eventually([&] { return tabs() == "tab_0= tab_1=A *tab_2=unknown"; }))
      << tabs();
  EXPECT_THAT(error_of(web.snapshot()), testing::StartsWith("Snapshot failed: "));
  // The new page takes over the id of the vanished tab instead of adding a fourth entry.
  ok(web.navigate(page("B")));
  EXPECT_EQ(tabs(), "tab_0= tab_1=A *tab_2=B");
}

TEST_F(LumivetTabs, AttachingLeavesTheUsersTabsAndTheirDialogsToTheUser) {
  // A dialog on the user's page that a draft waits behind; the page tells its answer, if any.
  ok(web.snapshot());
  // The request is sent only after the dialog is answered, and a dismissal would make it end in
  // "?false". The timer keeps the evaluation itself from hanging behind the dialog.
  js(
      fmt::format("document.title = 'Draft'; "
                  "setTimeout(() => fetch('{}?' + confirm('Leave the draft?')))",
                  site.stalling_url()));
  ok(
      web.navigate(site.url(fmt::format("<title>Ours</title><script>alert('ours'); "
                                        "fetch('{}?ours')</script><button>Go</button>",
                                        site.stalling_url()))));
  // This request follows the alert in the script, so its arrival proves that the dialog on the
  // tool's own page was answered.
  ASSERT_TRUE(test::eventually([&] { return site.was_asked("/stall?ours"); }));
  ok(web.click_ref(1));
  EXPECT_FALSE(site.was_asked("/stall?false"));
  EXPECT_EQ(ok(web.list_tabs())["tabs"][1]["title"], "Ours");
  EXPECT_EQ(ok(web.list_tabs())["tabs"][0]["url"], "about:blank");
}

TEST_F(LumivetTabs, WaitForNavigationWaitsForTheDocument) {
  ok(web.navigate(page("A")));
  EXPECT_EQ(ok(web.wait_for_navigation()), success({{"url", page("A")}, {"title", "A"}}));

  js(fmt::format("setTimeout(() => location = '{}')",
                 site.url(fmt::format("<script src='{}'></script>", site.stalling_url()))));
  // Until the scripted navigation begins, the wait succeeds at once on page A. Repeating it until
  // it fails makes sure that the stalled document is the one being loaded.
  ASSERT_TRUE(test::eventually([&] { return !succeeded(run(web.wait_for_navigation(50ms))); }));
  EXPECT_EQ(run(web.wait_for_navigation(50ms)), failure("Timeout 50ms exceeded."));

  // Zero means no time at all, not a wait without limit.
  EXPECT_EQ(run(web.wait_for_navigation(0s)), failure("Timeout 0ms exceeded."));
  test::Background waiting(web.wait_for_navigation(60s));
  // Ends the stalled load first, then goes to a page that can finish while the wait is pending.
  js("stop(); setTimeout(() => location = '" + page("B") + "')");
  EXPECT_TRUE(succeeded(waiting.get()));
}

}  // namespace
}  // namespace tavrel::lumivet

/// Real Chromium and a site on the loopback interface, for Lumivet's tests.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "support/expect.h"
#include "support/http_server.h"
#include "support/users_browser.h"
#include "tavrel/base/base64.h"
#include "tavrel/pc/lumivet/lumivet.h"

namespace tavrel::lumivet {

/// Serves the page that its URL spells out.
class Site {
 public:
  /// Each page has `log(text)`, which adds to its list `events`.
  [[nodiscard]] std::string url(const std::string& html) const {
    return _server.url() + "/page?" +
           encode_base64(
               "<!doctype html><script>events = []; log = e => { events.push(e) }</script>" + html);
  }

  /// Never answers.
  [[nodiscard]] std::string stalling_url() const { return _server.url() + "/stall"; }

  [[nodiscard]] bool is_stalling() const { return was_asked("/stall"); }

  /// Whether a request for `path`, a query included, has arrived.
  [[nodiscard]] bool was_asked(std::string_view path) const {
    return std::ranges::any_of(_server.requests(),
                               [&](const auto& request) { return request.path == path; });
  }

 private:
  static test::HttpReply _answer(const test::ReceivedRequest& request) {
    constexpr std::string_view PREFIX = "/page?";
    if (request.path == "/stall") return {.delivery = test::Delivery::STALL};
    if (!request.path.starts_with(PREFIX)) return {.status = 404};
    return {.body = decode_base64(request.path.substr(PREFIX.size())),
            .headers = {{"Content-Type", "text/html; charset=utf-8"}}};
  }

  test::HttpServer _server{&_answer};
};

/// Lumivet attached to a headless browser.
class AttachedTest : public testing::Test {
 protected:
  /// Loads the page and gives its snapshot text.
  std::string show(const std::string& html) { return ok(web.navigate(site.url(html)))["snapshot"]; }

  Json js(const std::string& script) { return ok(web.evaluate(script))["result"]; }

  /// What the page has logged since the last look.
  std::vector<std::string> events() { return js("events.splice(0)"); }

  static Json ok(Async<Json> operation) {
    Json record = run(std::move(operation));
    if (!succeeded(record)) throw std::runtime_error("Failed: " + dump_line(record));
    return record;
  }

  static std::string error_of(Async<Json> operation) {
    const Json record = run(std::move(operation));
    EXPECT_EQ(member(record, "success"), false) << record;
    return record.value("error", "");
  }

  Site site;
  test::UsersBrowser chrome;
  Lumivet web{{.devtools_port = chrome.port()}};
};

}  // namespace tavrel::lumivet

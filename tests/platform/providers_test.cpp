#include "support/expect.h"
#include "support/instant_clock.h"
#include "support/model_replies.h"
#include "support/scratch.h"
#include "tavrel/platform/process/child_process.h"
#include "tavrel/platform/process/runner.h"
#include "tavrel/platform/providers/chat_completions.h"
#include "tavrel/platform/providers/messages.h"

namespace tavrel::providers {
namespace {

using namespace test;
using testing::AllOf;
using testing::ElementsAre;
using testing::Ge;
using testing::HasSubstr;
using testing::Le;
using testing::StartsWith;

const HttpReply HELLO = model_reply(says("Hello"));

class Providers : public testing::Test {
 protected:
  /// The first text of the model's reply, or else the text of the error.
  std::string ask(ApiSettings settings) {
    try {
      return run(MessagesClient(std::move(settings), clock).create({})).at(0).text;
    } catch (const ApiError& error) {
      return error.what();
    }
  }
  std::string ask(const HttpServer& server) {
    return ask({.api_key = API_KEY, .base_url = server.url()});
  }

  InstantClock clock;
};

TEST_F(Providers, OnlyPassingFailuresAreRetriedAndOnlyTwice) {
  struct Case {
    std::vector<HttpReply> replies;
    std::size_t requests;
    std::string outcome;
  };
  const HttpReply hang_up{.delivery = Delivery::HANG_UP};
  const std::vector<Case> cases{
      {.replies = {refusal(408), refusal(409), HELLO}, .requests = 3, .outcome = "Hello"},
      {.replies = {refusal(429), refusal(529), HELLO}, .requests = 3, .outcome = "Hello"},
      {.replies = {hang_up, HELLO}, .requests = 2, .outcome = "Hello"},
      {.replies = {hang_up}, .requests = 3, .outcome = "Connection error: "},
      {.replies = {refusal(500, "Overloaded")}, .requests = 3, .outcome = "HTTP 500: Overloaded"},
      {.replies = {refusal(400, "Bad model"), HELLO},
       .requests = 1,
       .outcome = "HTTP 400: Bad model"},
      {.replies = {{.status = 403, .body = "<p>\xff</p>"}},
       .requests = 1,
       .outcome = "HTTP 403: <p>\uFFFD</p>"},
      {.replies = {refusal(401, std::string("Bad key ") + API_KEY)},
       .requests = 1,
       .outcome = "HTTP 401: Bad key [key]"},
      // A redirect could take the key to any host.
      {.replies = {{.status = 307, .headers = {{"Location", "/elsewhere"}}}, HELLO},
       .requests = 1,
       .outcome = "HTTP 307"},
      {.replies = {{.body = "{"}}, .requests = 1, .outcome = "Malformed reply: it is not JSON"},
      {.replies = {{.body = std::string((std::size_t{16} << 20U) + 1, ' ')}, HELLO},
       .requests = 1,
       .outcome = "Malformed reply: it is larger than 16 MiB"},
      {.replies = {{.body = "[]"}}, .requests = 1, .outcome = "Malformed reply: 'content'"},
      {.replies = {model_reply(uses("t1", "bash", "ls"))},
       .requests = 1,
       .outcome = "Malformed reply: 'content[0].input'"},
  };
  for (const auto& [replies, requests, outcome] : cases) {
    const HttpServer server(replies);
    EXPECT_THAT(ask(server), StartsWith(outcome));
    EXPECT_EQ(server.requests().size(), requests) << outcome;
  }
}

TEST_F(Providers, WaitsAsLongAsItIsToldOrElseLongerEachTime) {
  const auto waits = [&](const std::string& retry_after) {
    clock = InstantClock(1'700'000'000);
    ask(HttpServer({{.status = 429, .headers = {{"Retry-After", retry_after}}}}));
    return clock.sleeps();
  };
  EXPECT_THAT(waits("7"), ElementsAre(7, 7));
  EXPECT_THAT(waits("86400"), ElementsAre(60, 60));
  EXPECT_THAT(waits("Tue, 14 Nov 2023 22:13:30 GMT"), ElementsAre(10, 0));
  EXPECT_THAT(waits("soon"), ElementsAre(AllOf(Ge(0.375), Le(0.5)), AllOf(Ge(0.75), Le(1))));
}

TEST_F(Providers, ASilentProviderIsLeftAtTheTimeOutOrOnCancellation) {
  const HttpServer server({{.delivery = Delivery::STALL}});
  const MessagesClient client({.api_key = API_KEY, .base_url = server.url()});
  Background call(client.create({}));
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
  call.cancel();
  EXPECT_THROW(call.get(), Cancelled);

  EXPECT_THAT(ask({.api_key = API_KEY, .base_url = server.url(), .timeout = 50ms}),
              AllOf(StartsWith("Connection error: "), testing::ContainsRegex("[Tt]ime")));
}

TEST_F(Providers, APeerWithoutATrustedCertificateIsRefused) {
  const auto script = put_script("serve", R"(
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem -out cert.pem \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1
exec openssl s_server -accept 127.0.0.1:0 -key key.pem -cert cert.pem -www -no_dhe)");
  ChildProcess peer({.argv = {script}});
  const std::string announcement = run(peer.output().read_line()).value_or("");
  ASSERT_THAT(announcement, StartsWith("ACCEPT "));

  EXPECT_THAT(ask({API_KEY, "https://" + announcement.substr(announcement.find(' ') + 1)}),
              HasSubstr("certificate"));
}

TEST_F(Providers, AKeyCannotAddHeaders) {
  const HttpServer server(std::vector{HELLO});
  EXPECT_EQ(error_from<ValueError>([&] { ask({"key\r\nhost: other", server.url()}); }),
            "The header 'x-api-key' holds a control character");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Providers, ChatCompletionsGiveTheFirstChoice) {
  EXPECT_THAT(error_from<ApiError>(ChatCompletionsClient::from_environment),
              HasSubstr("OPENAI_API_KEY"));

  const HttpServer server(std::vector<HttpReply>{
      {.body = R"({"choices": [{"message": {"content": "né"}}, {"message": {"content": "2"}}]})"},
      {.body = R"({"choices": [{"message": {"content": null}}]})"},
      {.body = R"({"choices": []})"}});
  ::setenv("OPENAI_API_KEY", API_KEY, 1);
  ::setenv("OPENAI_BASE_URL", (server.url() + "/v1/").c_str(), 1);
  const auto client = ChatCompletionsClient::from_environment();
  const auto complete = [&] {
    return run(
        client.complete({.model = "small", .messages = {{.role = "user", .content = "Hi"}}}));
  };

  EXPECT_EQ(complete(), "né");
  EXPECT_EQ(complete(), "");
  EXPECT_EQ(error_from<ApiError>(complete), "Malformed reply: it has no choices");

  const ReceivedRequest request = server.requests().at(0);
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.headers.at("authorization"), std::string("Bearer ") + API_KEY);
  EXPECT_EQ(request.json(), parse_json(R"(
      {"model": "small", "messages": [{"role": "user", "content": "Hi"}], "max_tokens": 4096})"));
}

}  // namespace
}  // namespace tavrel::providers

#include "tavrel/core/sondrel/sondrel.h"

#include <cstdlib>

#include "support/expect.h"
#include "support/log_capture.h"

namespace tavrel::sondrel {
namespace {

using enum Complexity;

std::string words(int count, std::string_view word = "lorem ") {
  std::string text;
  while (count-- > 0) text += word;
  return text;
}

void set_keys(bool anthropic, bool openai) {
  ::setenv("ANTHROPIC_API_KEY", anthropic ? "key" : "", 1);
  ::setenv("OPENAI_API_KEY", openai ? "key" : "", 1);
}

TEST(Sondrel, ClassifiesByLengthThenKeywordsThenSize) {
  struct Case {
    std::string prompt;
    int tools;
    Complexity expected;
  };
  const Case cases[] = {
      {.prompt = "   Refactor évérything   ", .tools = 9, .expected = SIMPLE},
      {.prompt = "Refactor everything!", .tools = 0, .expected = COMPLEX},
      {.prompt = "Hello, please ANALYZE the log \xff", .tools = 0, .expected = COMPLEX},
      {.prompt = "Could you look up " + words(70), .tools = 9, .expected = SIMPLE},
      {.prompt = "Please automate the backup of my photo folders", .tools = 0, .expected = SIMPLE},
      {.prompt = "Please tidy the supermarket and marketé", .tools = 0, .expected = SIMPLE},
      {.prompt = "Write 800 word notes on rome", .tools = 0, .expected = COMPLEX},
      {.prompt = "Debug this, it is complex", .tools = 0, .expected = COMPLEX},
      {.prompt = "Debug this\nit is complex", .tools = 0, .expected = SIMPLE},
      {.prompt = "Two lists:\ncompare them, and contrasts, and contrast",
       .tools = 0,
       .expected = COMPLEX},
      {.prompt = "Please rewrite the report", .tools = 0, .expected = SIMPLE},
      {.prompt = words(20'000, "compare and ") + "list", .tools = 0, .expected = SIMPLE},
      {.prompt = "Please write " + words(200'000), .tools = 0, .expected = COMPLEX},
      {.prompt = "Please write " + std::string(1'000'000, 'x') + " report",
       .tools = 0,
       .expected = COMPLEX},
      {.prompt = "Please write " + std::string(1'000'000, 'x') + "\nreport",
       .tools = 0,
       .expected = SIMPLE},
      {.prompt = "Please write a " + std::string(1'000'000, '1') + " page",
       .tools = 0,
       .expected = SIMPLE},
      {.prompt = words(14), .tools = 1, .expected = SIMPLE},
      {.prompt = words(15), .tools = 0, .expected = MODERATE},
      {.prompt = words(60), .tools = 4, .expected = MODERATE},
      {.prompt = words(61), .tools = 0, .expected = COMPLEX},
      {.prompt = words(4), .tools = 2, .expected = MODERATE},
      {.prompt = words(4), .tools = 5, .expected = COMPLEX},
  };
  for (const auto& [prompt, tools, expected] : cases) {
    EXPECT_EQ(classify_complexity(prompt, tools), expected) << prompt << " with " << tools;
  }
}

TEST(Sondrel, ChoosesTheBestAvailableModelForEachTier) {
  const struct {
    const char* config;
    bool anthropic, openai;
    const char* expected;
  } cases[] = {
      {.config = "{}",
       .anthropic = true,
       .openai = true,
       .expected = "Claude Haiku;Claude Sonnet;Claude Opus;"},
      {.config = R"({"cost_conscious": true, "other": 1})",
       .anthropic = true,
       .openai = true,
       .expected = "Claude Haiku;Claude Haiku;Claude Sonnet;"},
      {.config = "{}", .anthropic = false, .openai = true, .expected = "GPT-5.2;GPT-5.2;GPT-5.2;"},
      {.config = "{}",
       .anthropic = false,
       .openai = false,
       .expected = "Claude Sonnet;Claude Sonnet;Claude Sonnet;"},
      {.config = R"({"enabled_models": ["x", "gpt-5.2", "claude-haiku"]})",
       .anthropic = true,
       .openai = false,
       .expected = "Claude Haiku;Claude Haiku;Claude Haiku;"},
  };
  for (const auto& [config, anthropic, openai, expected] : cases) {
    const Sondrel router(ModelRoutingConfig::from_dict(parse_json(config)));
    set_keys(anthropic, openai);
    std::string chosen;
    for (const int count : {4, 20, 70}) {
      chosen.append(router.select_for_scheduler(words(count)).display_name).append(";");
    }
    EXPECT_EQ(chosen, expected) << config << anthropic << openai;
  }
}

TEST(Sondrel, AnExplicitKeyComesFirstThenTheDefaultAndOnlyWorkersAreLogged) {
  set_keys(true, true);
  const test::LogCapture log;
  Sondrel router({.default_worker_model = "gpt-5.2", .default_scheduler_model = "claude-sonnet"});
  EXPECT_EQ(router.select_for_scheduler("hi", "claude-opus").id, "claude-opus-4-6");
  EXPECT_EQ(router.select_for_scheduler("hi", "Auto").id, "claude-sonnet-4-6");
  EXPECT_EQ(router.select_for_worker("hi", "claude-opus").id, "claude-opus-4-6");
  EXPECT_EQ(router.select_for_worker("hi", "Auto").id, "gpt-5.2");
  router.config().enabled_models.pop_back();
  EXPECT_EQ(router.select_for_worker(words(9), "auto").id, "claude-haiku-4-5");
  EXPECT_THAT(
      log.lines(),
      testing::ElementsAre(
          "info tavrel.sondrel: Worker model (explicit): Claude Opus for 'hi'",
          "warning tavrel.sondrel: Requested model 'Auto' not available, falling back to auto",
          "info tavrel.sondrel: Worker model (default): GPT-5.2 for 'hi'",
          "info tavrel.sondrel: Worker model (auto [simple]): Claude Haiku for '" + words(8) +
              "lo'"));
}

TEST(Sondrel, ListsTheCatalogueWithAvailabilityAndUsage) {
  set_keys(true, false);
  Sondrel router;
  router.record_usage("gpt-5.2", 120);
  const auto usage = router.get_usage_stats();
  router.record_usage("gpt-5.2", 120);
  router.record_usage("auto", 0);
  EXPECT_EQ(usage.at(0).second->tokens, 240);

  const Json models = router.get_available_models();
  ASSERT_EQ(models.size(), 4);
  EXPECT_EQ(models[0]["available"], true);
  EXPECT_EQ(models[3], parse_json(R"({"key": "gpt-5.2", "id": "gpt-5.2", "provider": "openai",
      "display_name": "GPT-5.2",
      "description": "OpenAI's most capable model. Alternative for complex tasks.",
      "complexity_tier": "complex", "enabled": true, "available": false,
      "cost_per_1k_input": 0.005, "cost_per_1k_output": 0.015, "calls": 2, "tokens": 240})"));
  EXPECT_EQ(Sondrel::get_litellm_model_string(*find_model("gpt-5.2")), "openai/gpt-5.2");
  EXPECT_EQ(Sondrel::get_litellm_model_string({.id = "m", .provider = "local"}), "m");
}

}  // namespace
}  // namespace tavrel::sondrel

#include "tavrel/core/scheduler/cron.h"

#include <random>

#include "support/expect.h"

namespace tavrel::scheduler {
namespace {

using test::error_from;

TEST(Cron, FindsTheFirstMatchingMinuteAfterTheGivenOne) {
  const struct {
    const char *expression, *after, *expected;
  } cases[] = {
      {.expression = "0 6 * * *",
       .after = "2025-01-01 05:59:30",
       .expected = "2025-01-01 06:00:00"},
      {.expression = "0 6 * * *",
       .after = "2025-01-01 06:00:00",
       .expected = "2025-01-02 06:00:00"},
      {.expression = " */15  *\t* * * ",
       .after = "2025-01-01 10:45:00",
       .expected = "2025-01-01 11:00:00"},
      {.expression = "5/20 * * * *",
       .after = "2025-01-01 10:25:00",
       .expected = "2025-01-01 10:45:00"},
      {.expression = "1-5,+010,50-99999999999999999999 * * * *",
       .after = "2025-01-01 10:10:00",
       .expected = "2025-01-01 10:50:00"},
      {.expression = "0 0 0/10 * *",
       .after = "2025-01-01 00:00:00",
       .expected = "2025-01-10 00:00:00"},
      {.expression = "0 0 */10 * *",
       .after = "2025-01-01 00:00:00",
       .expected = "2025-01-11 00:00:00"},
      {.expression = "0 0 * * 0",
       .after = "2025-01-01 00:00:00",
       .expected = "2025-01-05 00:00:00"},
      {.expression = "0 0 * * 5-7",
       .after = "2025-01-04 00:00:00",
       .expected = "2025-01-10 00:00:00"},
      {.expression = "0 9 1 * 1",
       .after = "2025-01-01 00:00:00",
       .expected = "2025-09-01 09:00:00"},
      {.expression = "0 0 1 1 *",
       .after = "2025-12-31 23:59:10",
       .expected = "2026-01-01 00:00:00"},
      {.expression = "0 0 29 2 *",
       .after = "2027-02-28 00:00:00",
       .expected = "2028-02-29 00:00:00"},  // The horizon's last minute.
  };
  for (const auto& [expression, after, expected] : cases) {
    const LocalTime next = CronExpression(expression).next_occurrence(parse_local_time(after));
    EXPECT_EQ(to_text(next), expected) << expression << " after " << after;
  }
}

TEST(Cron, SaysSoWhenNothingMatchesWithinTheHorizon) {
  const LocalTime after = parse_local_time("2027-02-27 23:59:59");
  for (const std::string expression : {"0 0 29 2 *", "0 0 31 2 *", "0 0 * * 7", "0 22-2 * * *",
                                       "*/-5 * * * *", "12345678901234567890 * * * *"}) {
    const CronExpression cron(expression);
    EXPECT_EQ(error_from<ValueError>([&] { return cron.next_occurrence(after); }),
              "No next occurrence found for cron: " + expression);
  }
}

TEST(Cron, RefusesAMalformedExpressionAndNamesTheFault) {
  const std::pair<const char*, const char*> cases[] = {
      {" 0 6 * * ",
       "Cron expression must have 5 fields (min hour dom month dow), got 4: '0 6 * *'"},
      {"", "got 0: ''"},
      {"0 0 1-5/2 * *", "'1-5'"},
      {"x/y * * * *", "'y'"},
      {"*/0 * * * *", "must not be zero"},
      {"1,,2 * * * *", "''"},
      {"-1 * * * *", "''"},
      {"1-2-3 * * * *", "'2-3'"},
      {"0 0 * * MON", "'MON'"},
  };
  for (const auto& [expression, fault] : cases) {
    EXPECT_THAT(error_from<ValueError>([&] { return CronExpression(expression); }),
                testing::HasSubstr(fault))
        << expression;
  }
}

TEST(Cron, TheSearchAgreesWithTestingMinuteByMinute) {
  std::mt19937 random(7);
  const auto pick = [&](std::initializer_list<const char*> items) {
    return std::string(std::data(items)[random() % items.size()]) + " ";
  };
  for (int round = 0; round < 200; ++round) {
    const std::string text = pick({"*", "0", "59", "7/13"}) + pick({"*", "0", "23", "9-17"}) +
                             pick({"*", "1", "28-31"}) + pick({"*", "*/2"}) + pick({"*", "1-6"});
    const CronExpression cron(text);
    const LocalTime after =
        parse_local_time("2024-01-01 00:00:59") + std::chrono::minutes(random() % 999'999);
    LocalTime expected = after + 1s;
    while (!cron.matches(expected)) expected += 60s;
    EXPECT_EQ(to_text(cron.next_occurrence(after)), to_text(expected)) << text << to_text(after);
  }
}

TEST(LocalTime, OnlyARealTimeInTheFullFormIsRead) {
  for (const char* text : {"2025-02-30 00:00:00", "2025-01-01", "2025-01-01 00:00:00 UTC", ""}) {
    EXPECT_THROW(parse_local_time(text), ValueError) << text;
  }
}

}  // namespace
}  // namespace tavrel::scheduler

// The pages of docs/ show commands that a user pastes into a shell: each must do what its page
// says.

#include <gmock/gmock.h>

#include "support/program.h"
#include "support/scratch.h"
#include "tavrel/base/async/flow.h"
#include "tavrel/base/environment.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::test {
namespace {

using testing::HasSubstr;

/// The text of each ```sh block of a page of docs/, in order.
std::vector<std::string> shell_blocks(const fs::path& page) {
  std::vector<std::string> blocks;
  const std::string text = read_text(fs::path(TAVREL_SOURCE_DIR) / "docs" / page);
  std::size_t at = 0;
  while ((at = text.find("```sh\n", at)) != std::string::npos) {
    at += 6;
    const std::size_t end = text.find("```", at);
    blocks.push_back(text.substr(at, end - at));
    at = end + 3;
  }
  return blocks;
}

/// Runs `block` as a user's shell would, with the built program on the search path.
ProcessResult run_in_shell(const std::string& block) {
  const std::string programs = fs::path(tavrel_program()).parent_path();
  return run(system_runner().run(
      {.argv = {"/bin/bash", "-e", "-c", block},
       .env = {{"PATH", programs + ":" + environment_variable("PATH").value_or("")}}},
      120s));
}

/// Runs each ```sh block of `page` in turn, each of which must succeed and print each text of its
/// entry of `printed`.
void expect_blocks_to_print(const fs::path& page,
                            const std::vector<std::vector<std::string>>& printed) {
  const std::vector<std::string> blocks = shell_blocks(page);
  ASSERT_EQ(blocks.size(), printed.size()) << page;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto result = run_in_shell(blocks[i]);
    EXPECT_EQ(result.exit_code, 0) << blocks[i] << result.errors;
    for (const std::string& text : printed[i]) {
      EXPECT_THAT(result.output, HasSubstr(text)) << blocks[i];
    }
  }
}

TEST(Docs, TheSkillsPageShowsSkillsThatWork) {
  // What each block of the page prints, in the page's order.
  expect_blocks_to_print(
      "skills.md",
      {
          {R"("greeting": "Hello, Ada!")", R"("runs": 1)", R"("shell": "from the shell")",
           "Greeted Ada", "skill_output/greet/greeting.txt\""},
          {"[\n  true,\n  []\n]", "Created skill 'write_note' v1 (2 steps", R"("text": "Buy milk")",
           R"("max_retries": 2)"},
          {R"("output": "argv: [''] numbers: [1, 2, 3]\n")", R"("return_value": 6)"},
      });
}

TEST(Docs, ThePageWithoutAKeyRunsTheModelsPartsAgainstAStandIn) {
  expect_blocks_to_print(
      "without-a-key.md",
      {{R"("tool_result", "id": "t1", "tool": "bash", "result": {"type": "text", "text": "Hello from the shell\n"}})",
        "\"type\": \"done\",\n  \"iterations\": 2,", R"("progress_pct": 100.0, "result": "Done.")",
        R"("success": true, "result": "Done.")", R"({"type": "reply", "text": "Done.\n\n)"}});
}

}  // namespace
}  // namespace tavrel::test

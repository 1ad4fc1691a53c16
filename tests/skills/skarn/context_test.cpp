#include <cstdlib>

#include "skills/skarn/fixture.h"
#include "support/http_server.h"

namespace tavrel::skarn {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::StartsWith;

TEST_F(Skarn, StateLastsFromRunToRunAndSurvivesAFailedSave) {
  passes(R"(
    assert ctx.load_state("k") is None and ctx.load_state("k", default=5) == 5
    ctx.save_state("k", 0)
    ctx.save_state(key="big", value=2**70)
    ctx.save_state("k", {"é": (1, range(2))})
    with raises(TypeError):
        ctx.save_state("bad", {(1, 2): 3})
)");
  const fs::path file = home_dir() / ".tavrel/skill_state/demo.json";
  EXPECT_EQ(read_bytes(file),
            "{\n  \"k\": {\n    \"\\u00e9\": [\n      1,\n      \"range(0, 2)\"\n    ]\n  },\n"
            "  \"big\": 1180591620717411303424\n}");
  passes(R"(
    assert ctx.load_state("big") == 2**70
    ctx.clear_state()
    ctx.clear_state()
)");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(Skarn, ADamagedStateFileReadsAsEmptyAndIsKept) {
  const fs::path directory = home_dir() / ".tavrel/skill_state";
  for (const char* damage : {"not json", "[1, 2]", "{\"x\": \"\xff\"}"}) {
    fs::remove_all(directory);
    test::put_file(directory / "demo.json", damage);
    passes("  assert ctx.load_state('x') is None; ctx.save_state('x', 0); ctx.save_state('x', 1)");

    std::vector<std::string> contents;
    for (const auto& file : fs::directory_iterator(directory)) {
      if (file.path().extension() != ".lock") contents.push_back(read_bytes(file));
    }
    EXPECT_THAT(contents, testing::UnorderedElementsAre(damage, "{\n  \"x\": 1\n}"));
  }
}

TEST_F(Skarn, FilesLieInTheOutputDirectoryAndFailAsPythonsOwnDo) {
  passes(R"(
    path = ctx.write_file("sub/a.txt", "é\r\nb\rc")
    assert path == params["output"] + "/sub/a.txt", path
    assert ctx.read_file("sub/a.txt") == ctx.read_file(path) == "é\nb\nc"
    assert ctx.write_file(os.path.abspath("b"), "") == os.path.abspath("b")
    with raises(FileNotFoundError): ctx.read_file("b")
    with raises(IsADirectoryError): ctx.write_file("sub", "")
    with raises(ValueError): ctx.write_file("sub/a.txt\0x", "")
    with raises(UnicodeEncodeError): ctx.write_file("lone.txt", "a\udc80")
    with raises(UnicodeEncodeError): ctx.create_document("\ud800", "", filename="lone.txt")
    with raises(UnicodeEncodeError): ctx.save_state("\ud800", 1)
    assert not os.path.exists(params["output"] + "/lone.txt")
    listed = os.fsdecode(b"caf\xe9.txt")
    assert ctx.write_file(listed, "x") == params["output"] + "/" + listed
    assert ctx.read_file(listed) == "x" and listed in os.listdir(params["output"])
    with raises(ValueError): ctx.write_file("\ud800", "")
    open(path, "wb").write(b"\xff")
    with raises(UnicodeDecodeError): ctx.read_file(path)
)",
         {{"output", output}});
}

TEST_F(Skarn, DocumentsAreNamedAndLaidOutByTheirFormat) {
  passes(R"(
    for arguments, name, text in [
        (("é: a/²", "b"), "é_ a_².txt", "é: a/²\n======\n\nb"),
        (("", "b", "MD"), ".MD", "\n\n\nb"),
        (("T", "b", "md", "x.txt"), "x.txt", "# T\n\nb"),
    ]:
        assert os.path.basename(ctx.create_document(*arguments)) == name, arguments
        assert ctx.read_file(name) == text, arguments
    with raises(FileNotFoundError): ctx.create_document("T", "b", filename="no/x")

    import docx
    document = docx.Document(ctx.create_document("Title", " one\n\n\n\ntwo\nlines ", format="docx"))
    read_back = [(p.style.name, p.text) for p in document.paragraphs]
    assert read_back == [("Title", "Title"), ("Normal", "one"), ("Normal", "two\nlines")], read_back

    from unittest import mock
    ctx.write_file("a.docx/keep", "")
    with mock.patch.dict(sys.modules, docx=None):
        path = ctx.create_document("T", "b", "docx", "a.docx/b.docx")
    assert path.endswith("/a.docx/b.txt") and ctx.read_file(path) == "T\n=\n\nb", path
)");
}

TEST_F(Skarn, TheShellGivesWhatWasPrintedOrSaysWhyNot) {
  const auto result = passes(R"(
    assert await ctx.shell("printf 'a\\377'; echo b >&2; exit 3 #" + "é" * 40) == "a\ufffd\nb"
    assert await ctx.shell("sleep 600", timeout=0) == "[TIMEOUT] Command timed out after 0.0s"
    assert (await ctx.shell("a\0b")).startswith("[ERROR] ")
)");
  EXPECT_THAT(
      messages(result),
      ElementsAre("Starting skill: demo",
                  "Shell: printf 'a\\377'; echo b >&2; exit 3 #éééééééééééééé... → 5 chars"));
}

/// Answers each prompt with the prompt itself.
test::HttpReply echo(const test::ReceivedRequest& request) {
  const Json prompt = request.json()["messages"].back()["content"];
  if (prompt == "fail") return {.status = 400, .body = R"({"error": {"message": "refused"}})"};
  Json reply;
  reply["choices"][0]["message"]["content"] = prompt == "" ? Json() : prompt;
  return {.body = dump_line(reply)};
}

TEST_F(Skarn, ModelCallsReachTheProviderAndTheirRepliesAreParsed) {
  const test::HttpServer provider(echo);
  ::setenv("OPENAI_BASE_URL", provider.url().c_str(), 1);
  const auto result = passes(R"(
    with raises(RuntimeError, "OPENAI_API_KEY"): await ctx.llm_ask("no key yet")
    os.environ["OPENAI_API_KEY"] = "key"
    assert await ctx.llm_ask("é", system="be brief") == "é"
    assert await ctx.llm_ask("") == ""
    with raises(RuntimeError, "refused"): await ctx.llm_ask("fail")

    for reply in [' {"a": 1}\n', 'So:\n```\n{"a": 1}\n``` ok', '```x``` ```json\n{"a": 1}']:
        assert await ctx.llm_json(reply) == {"a": 1}, reply
    assert await ctx.llm_json("null") is None
    with raises(TypeError, "Expected dict, got list"): await ctx.llm_json("[]")
    reply = " ```JSON\n{}``` "
    assert await ctx.llm_json(reply) == {"raw_response": reply, "parse_error": True}
)");
  const auto lines = messages(result);
  ASSERT_GT(lines.size(), 3U);
  EXPECT_EQ(lines[1], "LLM response: 1 chars");
  EXPECT_THAT(lines[3], StartsWith("LLM call failed: "));
  EXPECT_THAT(lines, Contains("Failed to parse LLM response as JSON: JSON\n{}"));

  EXPECT_EQ(provider.requests().at(0).json(), parse_json(R"({"model": "gpt-4.1-mini", "messages": [
      {"role": "system", "content": "be brief"}, {"role": "user", "content": "é"}],
      "max_tokens": 4096})"));
  EXPECT_EQ(provider.requests().at(1).json()["messages"].size(), 1U);
}

}  // namespace
}  // namespace tavrel::skarn

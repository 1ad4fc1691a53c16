/*
 * Checks the text helpers: cutting and splitting, decoding, file names, numbers, Base64, SHA-256
 * and regular expressions. The samples mostly sit at borders, such as characters of one to four
 * bytes, sequences cut short, exact ties and inputs that end inside a block. Where a conversion
 * has an inverse, both directions run on the same table, so a row also shows that nothing is lost
 * on the way.
 */
#include "tavrel/base/text.h"

#include <fmt/format.h>

#include "support/expect.h"
#include "tavrel/base/base64.h"
#include "tavrel/base/digest.h"
#include "tavrel/base/json.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/regex.h"
#include "tavrel/base/unicode.h"

namespace tavrel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

TEST(Text, CountsAndCutsByCodePoints) {
  // The four characters take 1, 2, 3 and 4 bytes, so counting or cutting by bytes would give 10,
  // or half a character.
  EXPECT_EQ(char_count("aé€😀"), 4);
  EXPECT_EQ(first_chars("aé€😀", 3), "aé€");
  EXPECT_EQ(abbreviate("aé€😀", 4), "aé€😀");
  // The limit counts the characters kept; the dots come on top of it. A text that just fits, as in
  // the line before, gets none.
  EXPECT_EQ(abbreviate("aé€😀", 2), "aé...");
}

TEST(Text, KnowsUnicodeWhiteSpaceAndCase) {
  EXPECT_EQ(trim("\u00a0\t à \u3000\n"), "à");  // The last byte of "à" is also that of U+00A0.
  EXPECT_EQ(trim(" \n"), "");
  // The em space separates words, and a run of spaces yields no empty word between its members.
  EXPECT_THAT(split_words(" a\u2003b  c\n"), ElementsAre("a", "b", "c"));
  EXPECT_EQ(to_lower("ÀÉ Ω X"), "àé ω x");
}

TEST(Text, SplitsAtEveryKindOfLineEnd) {
  // CR LF is one end, not two, and the two LF in a row leave an empty line. The dash at the end
  // shares its first two bytes, E2 80, with U+2028, so a match on part of a character would split
  // it.
  EXPECT_THAT(split_lines("a\r\nb\rc\n\nd\fe\u2028f\u0085—"),
              ElementsAre("a", "b", "c", "", "d", "e", "f", "—"));
  // The last line end closes "b" and opens no further empty line.
  EXPECT_THAT(split_lines("a\r\nb\n", LineEnds::KEEP), ElementsAre("a\r\n", "b\n"));
  EXPECT_THAT(split_lines(""), IsEmpty());
  // The first CR stands alone and the second belongs to the LF, which gives two line ends and not
  // three.
  EXPECT_EQ(normalize_newlines("a\r\r\nb\r"), "a\n\nb\n");
}

TEST(Unicode, ReplacesEachInvalidSequenceOnce) {
  // A sequence that began well and broke off is replaced as a whole. In an overlong form, a
  // surrogate or a number too large, the first two bytes can never go together, so each byte gets
  // a mark. The last row puts the bad byte after 72 good ones.
  const std::pair<std::string, std::string> cases[] = {
      {"a\xffz", "a�z"},
      {"\xe2\x82z", "�z"},           // Cut short.
      {"\xc0\xaf", "��"},            // Overlong.
      {"\xed\xa0\x80", "���"},       // A surrogate.
      {"\xf4\x90\x80\x80", "����"},  // Beyond U+10FFFF.
      {std::string(70, 'x') + "é\x80", std::string(70, 'x') + "é�"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(decode_lossy(bytes), text);
    EXPECT_THROW(require_utf8(bytes), ValueError) << text;
  }
}

TEST(Unicode, AFileNameComesBackFromItsTextByteForByte) {
  // Each byte that is not UTF-8 stands as one of U+DC80 to U+DCFF, written here in JSON.
  const std::pair<std::string, std::string> cases[] = {
      {"café", R"("caf\u00e9")"},
      {"caf\xe9.txt", R"("caf\udce9.txt")"},
      {"\xe2\x82z", R"("\udce2\udc82z")"},                    // Cut short.
      {"\xed\xb3\xa9", R"("\udced\udcb3\udca9")"},            // The form that stands for U+DCE9.
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // Beyond U+10FFFF.
      {"\xff\x80", R"("\udcff\udc80")"},
  };
  for (const auto& [bytes, json] : cases) {
    const std::string text = name_text(bytes);
    EXPECT_EQ(dump_line(text), json);
    EXPECT_EQ(parse_json(json), text) << json;
    // The way back must be exact for arbitrary bytes. That is why the bytes ED B3 A9 are escaped
    // one by one: left alone, they would come back as the single byte E9.
    EXPECT_EQ(name_bytes(text), bytes) << json;
  }
  // Escaped bytes may spell UTF-8 together, as they do in Python.
  EXPECT_EQ(name_bytes(parse_json(R"("\udcc3\udca9")").get<std::string>()), "é");
  // None of these stands for a byte: U+D800 and U+DFFF lie outside the range of escapes, and
  // U+DC41 would mean 41, plain ASCII, which never needs one.
  for (const char* refused : {R"("a\ud800")", R"("\udc41")", R"("\udfff")"}) {
    EXPECT_THAT(
        error_from<ValueError>([&] { return name_bytes(parse_json(refused).get<std::string>()); }),
        HasSubstr("A file name cannot hold U+"))
        << refused;
  }
}

TEST(Numbers, AreWrittenRoundedAndReadExactly) {
  for (const auto& [value, text] :
       {std::pair{30.0, "30.0"}, {0.1, "0.1"}, {-2.0, "-2.0"}, {1e16, "1e+16"}, {1e-7, "1e-07"}}) {
    EXPECT_EQ(float_text(value), text);
  }
  // As a double, 2.675 is slightly less than it looks, so multiplying by 100 and rounding could
  // wrongly give 2.68.
  EXPECT_EQ(round_to(2.675, 2), 2.67);  // Lies just below the tie.
  // 0.125 is held exactly, so this is a true tie, and it goes to the even digit.
  EXPECT_EQ(round_to(0.125, 2), 0.12);
  EXPECT_EQ(parse_integer(" +12 "), 12);
  // The last one overflows 64 bits and is refused rather than cut to the largest value.
  for (const char* text : {"", "1x", "+-1", "1.0", "99999999999999999999"}) {
    EXPECT_EQ(parse_integer(text), std::nullopt) << text;
  }
}

TEST(Base64, MatchesKnownTextsAndRefusesOthers) {
  // One, two and six bytes need two, one and no padding signs, and the last row reaches the end of
  // the alphabet.
  for (const auto& [bytes, text] : {std::pair{"", ""},
                                    {"f", "Zg=="},
                                    {"fo", "Zm8="},
                                    {"foobar", "Zm9vYmFy"},
                                    {"\xff\xfe\xfd", "//79"}}) {
    EXPECT_EQ(encode_base64(bytes), text);
    EXPECT_EQ(decode_base64(text), bytes);
  }
  EXPECT_THROW(decode_base64("Zm9v!"), ValueError);
  // The fifth letter carries 6 bits, too few for a byte.
  EXPECT_THROW(decode_base64("Zm9vY"), ValueError);
}

TEST(Sha256, MatchesKnownDigestsHoweverTheBytesArePieced) {
  const std::string million(1'000'000, 'a');
  // The text of 56 letters fits a block of 64 bytes, but the end mark and the 8 bytes of length no
  // longer do, so its padding runs into a second block.
  for (const auto& [bytes, digest] :
       {std::pair<std::string_view, std::string_view>{
            "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}}) {
    // One more than the size gives the whole text at once and keeps the step above zero for the
    // empty text, for which nothing is added at all. Pieces of 63 bytes are one short of a block
    // and so cross its borders at shifting places.
    for (const std::size_t piece : {bytes.size() + 1, std::size_t{1}, std::size_t{63}}) {
      Sha256 hash;
      for (std::size_t at = 0; at < bytes.size(); at += piece) hash.add(bytes.substr(at, piece));
      std::string hex;
      for (const std::uint8_t byte : hash.finish()) hex += fmt::format("{:02x}", byte);
      EXPECT_EQ(hex, digest) << bytes.substr(0, 10) << " in pieces of " << piece;
    }
  }
}

TEST(Regex, GivesGroupsAndSaysWhereAPatternIsWrong) {
  const auto match = Regex(R"((x)?(\w+)=É)", {.ignore_case = true}).search("- größe=é");
  ASSERT_TRUE(match);
  // The whole match comes first. The optional group took no part and gives an empty text, so the
  // groups after it keep their numbers.
  EXPECT_THAT(match->groups, ElementsAre("größe=é", "", "größe"));
  // Position 2 is the end of the pattern, where the closing bracket was still awaited.
  EXPECT_THAT(error_from<ValueError>([] { Regex("a("); }), HasSubstr("at position 2"));
}

}  // namespace
}  // namespace tavrel::test

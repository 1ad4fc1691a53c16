/*
 * Checks at compile time which tables of texts fit their enumeration, and at run time the
 * conversion in both directions. Each enumeration has its own `texts_of`, chosen by the argument's
 * type, with a name for messages and the texts in order of value.
 */
#include "tavrel/base/enum_text.h"

#include <cstdint>

#include "support/expect.h"
#include "tavrel/base/errors.h"

namespace tavrel::test {
namespace {

enum class Fits : std::uint8_t { A, B, C };
constexpr EnumTexts<3> texts_of(Fits /*value*/) { return {"fits", {"a", "b", "c"}}; }

enum class TooFew : std::uint8_t { A, B, C };
constexpr EnumTexts<2> texts_of(TooFew /*value*/) { return {"too few", {"a", "b"}}; }

enum class TooMany : std::uint8_t { A, B };
constexpr EnumTexts<3> texts_of(TooMany /*value*/) { return {"too many", {"a", "b", "c"}}; }

// Three texts would cover the values 0 to 2, but no enumerator has the value 1.
enum class Gap : std::uint8_t { A = 0, C = 2 };
constexpr EnumTexts<3> texts_of(Gap /*value*/) { return {"gap", {"a", "b", "c"}}; }

enum class Digits : std::int8_t { F1, F2 };
constexpr EnumTexts<2> texts_of(Digits /*value*/) { return {"digits", {"f1", "f2"}}; }

// A wrong answer here stops the build, so nothing is left to check at run time.
TEST(EnumTexts, FitOnlyATableOfOneTextForEachValueInOrder) {
  static_assert(texts_fit<Fits>());
  static_assert(texts_fit<Digits>(), "an enumerator's name may end in a digit");
  static_assert(!texts_fit<TooFew>());
  static_assert(!texts_fit<TooMany>());
  static_assert(!texts_fit<Gap>());
}

TEST(EnumTexts, GoBothWaysAndNameTheValidTextsOfAnUnknownOne) {
  EXPECT_EQ(enum_text(Fits::C), "c");
  EXPECT_EQ(enum_value<Fits>("b"), Fits::B);
  EXPECT_EQ(error_from<ValueError>([] { enum_value<Fits>("d"); }),
            "'d' is not a valid fits (one of a, b, c)");
}

}  // namespace
}  // namespace tavrel::test

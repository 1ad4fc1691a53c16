#include "support/expect.h"
#include "tavrel/platform/desktop/search/pixel_search.h"
#include "tavrel/platform/desktop/search/text_search.h"

namespace tavrel::desktop {
namespace {

using testing::ElementsAre;

void fill(Image& image, Box box, Color color) {
  for (int y = box.y; y < box.bottom(); ++y) {
    for (int x = box.x; x < box.right(); ++x)
      std::ranges::copy(color, image.row(y).begin() + (3 * x));
  }
}

TEST(FindPhrase, MatchesWholeWordsInARowAndPrefersALabel) {
  const std::vector<TextMatch> words = {{"Save", {0, 0, 30, 10}},        {"As...", {35, 0, 30, 10}},
                                        {"Bookmarks", {200, 0, 70, 10}}, {"SAVE", {0, 50, 30, 10}},
                                        {"all", {300, 50, 20, 10}},      {"LogIn", {0, 80, 40, 10}},
                                        {"Éclair:", {0, 99, 40, 10}}};
  const std::vector<std::pair<std::string, std::vector<Box>>> cases = {
      {"save", {{0, 50, 30, 10}, {0, 0, 30, 10}}},
      {" save  as", {{0, 0, 65, 10}}},
      {"log in", {{0, 80, 40, 10}}},
      {"éclair", {{0, 99, 40, 10}}},
      {"clair", {}},
      {"ok", {}},
      {"save all", {}},
      {" ", {}}};
  for (const auto& [phrase, expected] : cases) {
    std::vector<Box> boxes;
    for (const TextMatch& match : find_phrase(words, phrase)) boxes.push_back(match.box);
    EXPECT_EQ(boxes, expected) << phrase;
  }
}

TEST(FindPatches, GivesAPointOnEachPatchLargestFirst) {
  Image image({60, 60});
  fill(image, {0, 0, 3, 3}, {250, 0, 0});
  fill(image, {10, 10, 41, 41}, {235, 0, 0});
  fill(image, {15, 15, 31, 31}, {0, 0, 0});  // Leaves a frame, whose centre is not red.

  const auto points = find_patches(image, parse_color("#f00"), 20, 5);
  ASSERT_THAT(points, ElementsAre(testing::_, Point{1, 1}));
  EXPECT_EQ(crop(image, {points[0].x, points[0].y, 1, 1}).bytes()[0], 235);
  EXPECT_THAT(find_patches(image, parse_color("FF0000"), 19, 5), ElementsAre(Point{1, 1}));
  for (const char* hex : {"", "red", "#ff00", "#-f0000"}) {
    EXPECT_THROW(parse_color(hex), ValueError) << hex;
  }
}

TEST(FindPicture, APictureOfOneColourMatchesThatColourOnly) {
  Image image({60, 40});
  fill(image, {50, 30, 10, 10}, {0, 200, 0});
  Image part({10, 10});

  fill(part, {0, 0, 10, 10}, {0, 200, 0});
  EXPECT_EQ(find_picture(image, part, 1.0), (Box{50, 30, 10, 10}));
  fill(part, {0, 0, 10, 10}, {200, 0, 0});
  EXPECT_FALSE(find_picture(image, part, 0.8));
  EXPECT_FALSE(find_picture(image, Image({10, 41}), 0.8));
}

}  // namespace
}  // namespace tavrel::desktop

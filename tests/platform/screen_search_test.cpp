#include <fmt/format.h>

#include <cstdlib>

#include "support/expect.h"
#include "support/manual_clock.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/platform/desktop/desktop.h"
#include "tavrel/platform/desktop/search/bands.h"
#include "tavrel/platform/desktop/search/pixel_search.h"
#include "tavrel/platform/desktop/search/screen_reader.h"
#include "tavrel/platform/desktop/search/text_recognizer.h"
#include "tavrel/platform/desktop/search/text_search.h"

namespace tavrel::desktop {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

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
  struct Case {
    std::string phrase;
    std::vector<Box> boxes;
    bool alone;
  };
  const std::vector<Case> cases = {{"save", {{0, 50, 30, 10}, {0, 0, 30, 10}}, true},
                                   {" save  as", {{0, 0, 65, 10}}, true},
                                   {"as", {{35, 0, 30, 10}}, false},
                                   {"log in", {{0, 80, 40, 10}}, true},
                                   {"éclair", {{0, 99, 40, 10}}, true},
                                   {"clair", {}, false},
                                   {"ok", {}, false},
                                   {"save all", {}, false},
                                   {" ", {}, false}};
  for (const auto& [phrase, expected, alone] : cases) {
    std::vector<Box> boxes;
    for (const TextMatch& match : find_phrase(words, phrase)) boxes.push_back(match.box);
    EXPECT_EQ(boxes, expected) << phrase;
    EXPECT_EQ(stands_alone(words, phrase), alone) << phrase;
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

TEST(PlanBands, CutsInBlankRowsWhereItCanAndOverlapsWhereItCannot) {
  struct Case {
    std::string rows;  ///< '#' for a row with ink.
    int length;
    int overlap;
    std::vector<Band> bands;
  };
  const std::vector<Case> cases = {
      {"..........", 4, 2, {}},
      {"..##..##..", 4, 2, {{2, 5, 2, 5}, {6, 8, 6, 8}}},
      {"##........##", 4, 2, {{0, 4, 0, 4}, {10, 12, 10, 12}}},
      {"##########", 4, 2, {{0, 6, 0, 4}, {2, 10, 4, 8}, {6, 10, 8, 10}}},
      {"##########", 2, 2, {{0, 6, 0, 4}, {2, 10, 4, 8}, {6, 10, 8, 10}}},
      {"#####", 4, 3, {{0, 5, 0, 5}}},
      {"#####.####", 4, 2, {{0, 5, 0, 5}, {6, 10, 6, 10}}},
  };
  for (const auto& [rows, length, overlap, bands] : cases) {
    std::vector<bool> inked;
    for (const char row : rows) inked.push_back(row == '#');
    EXPECT_EQ(plan_bands(inked, length, overlap), bands) << rows << " by " << length;
  }
}

class PageOfText : public testing::Test {
 protected:
  /// What of `words` is not exactly one of the page's words where that lies: its centre within a
  /// few pixels of the word's, and inside its line.
  [[nodiscard]] std::vector<std::string> misread(const std::vector<TextMatch>& words) const {
    constexpr int NEAR = 4;
    std::vector<std::string> faults;
    std::vector<int> times_found(words.size(), 0);
    for (const Json& expected : window.words()) {
      const Box box{expected[1], expected[2], expected[3], expected[4]};
      int found = 0;
      for (std::size_t index = 0; index < words.size(); ++index) {
        const Point centre = words[index].box.center();
        if (words[index].text == expected[0].get<std::string>() &&
            std::abs(centre.x - box.center().x) <= NEAR && centre.y >= box.y &&
            centre.y < box.bottom()) {
          ++found;
          ++times_found[index];
        }
      }
      if (found != 1) {
        faults.push_back(fmt::format("{} at {},{} {}x{} found {} times",
                                     expected[0].get<std::string>(), box.x, box.y, box.width,
                                     box.height, found));
      }
    }
    for (std::size_t index = 0; index < words.size(); ++index) {
      if (times_found[index] == 0) {
        faults.push_back(fmt::format("{} at {},{} {}x{} is not on the page", words[index].text,
                                     words[index].box.x, words[index].box.y, words[index].box.width,
                                     words[index].box.height));
      }
    }
    return faults;
  }

  test::ScratchHome home;
  test::VirtualDisplay display{1920, 1080};
  test::TestWindow window{"Page", "page"};
  Image screen = system_desktop().capture();
  TextRecognizer recognizer;
  std::atomic<bool> stop = false;
};

TEST_F(PageOfText, ReadsEachWordOnceAtItsPlace) {
  ASSERT_GT(window.words().size(), 1000U);
  EXPECT_THAT(misread(recognizer.read(screen, stop)), IsEmpty());

  // Specks down a strip beside the screen leave no blank row, so that every band ends inside lines
  // of text and shares them with the next.
  constexpr int STRIP = 40;
  const Size size = screen.size();
  Image specked({size.width + STRIP, size.height});
  const auto speck_at = [](int x) { return static_cast<std::size_t>(x) * Image::CHANNELS; };
  for (int y = 0; y < size.height; ++y) {
    std::ranges::copy(screen.row(y), specked.row(y).begin());
    std::ranges::fill(specked.row(y).subspan(speck_at(size.width), speck_at(STRIP)), 255);
    std::ranges::fill(specked.row(y).subspan(speck_at(size.width + STRIP / 2 + y % 2), 3), 0);
  }
  std::vector<TextMatch> words = recognizer.read(specked, stop);
  std::erase_if(words, [&](const TextMatch& word) { return word.box.x >= size.width; });
  EXPECT_THAT(misread(words), IsEmpty());
}

TEST_F(PageOfText, StopsAfterTheBandThatIsEnoughOrWhenTold) {
  const std::vector<TextMatch> first_band =
      recognizer.read(screen, stop, [](const std::vector<TextMatch>&) { return true; });
  ASSERT_FALSE(first_band.empty());
  EXPECT_LT(first_band.size(), window.words().size() / 4);
  EXPECT_THAT(misread(first_band), testing::SizeIs(window.words().size() - first_band.size()));

  // As a cancellation would, while the first bands are read.
  const std::vector<TextMatch> words = recognizer.read(screen, stop, [&](const auto&) {
    stop = true;
    return false;
  });
  EXPECT_LT(words.size(), window.words().size() / 2);
}

TEST_F(PageOfText, ASearchLeavesTheLoopFreeAndEndsWhenCancelled) {
  ScreenReader reader;
  ASSERT_FALSE(run(reader.find_text("Publish now", {}, Wanted::FIRST)).empty());

  test::Background search(reader.find_text("publish now"));
  test::settle();
  EXPECT_FALSE(search.done());
  search.cancel();
  EXPECT_THROW(search.get(), Cancelled);
}

}  // namespace
}  // namespace tavrel::desktop

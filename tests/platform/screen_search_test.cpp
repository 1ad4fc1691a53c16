/*
 * Checks the search for text, colours and pictures on a screen, first with pure functions on
 * hand-made words and pixels, then with real readings of a test window on a virtual display. Text
 * is read in horizontal bands, so there are tests for how rows are cut into bands, for the cache
 * that holds the words of a band, and for the threads that share out work. The two fixtures start
 * a display, open a window on it and capture the screen, in that order. One compares the words
 * read with the list the window gives; the other changes the window by key presses and counts how
 * many bands are read again.
 */
#include <fmt/format.h>
#include <sched.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "support/expect.h"
#include "support/manual_clock.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/platform/desktop/desktop.h"
#include "tavrel/platform/desktop/search/band_cache.h"
#include "tavrel/platform/desktop/search/bands.h"
#include "tavrel/platform/desktop/search/crew.h"
#include "tavrel/platform/desktop/search/pixel_search.h"
#include "tavrel/platform/desktop/search/screen_reader.h"
#include "tavrel/platform/desktop/search/text_recognizer.h"
#include "tavrel/platform/desktop/search/text_search.h"

namespace tavrel::desktop {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Nothing clips the box here, so it must lie inside the image. A pixel takes three bytes, which
// makes 3 * x its offset within the row.
void fill(Image& image, Box box, Color color) {
  for (int y = box.y; y < box.bottom(); ++y) {
    for (int x = box.x; x < box.right(); ++x)
      std::ranges::copy(color, image.row(y).begin() + (3 * x));
  }
}

TEST(FindPhrase, MatchesWholeWordsInARowAndPrefersALabel) {
  // The gaps decide which words belong together: "As..." starts 5 pixels after "Save" ends, but
  // "all" starts 270 pixels after "SAVE" ends, so "save all" finds nothing although both words are
  // in one row.
  const std::vector<TextMatch> words = {
      {.text = "Save", .box = {.x = 0, .y = 0, .width = 30, .height = 10}},
      {.text = "As...", .box = {.x = 35, .y = 0, .width = 30, .height = 10}},
      {.text = "Bookmarks", .box = {.x = 200, .y = 0, .width = 70, .height = 10}},
      {.text = "SAVE", .box = {.x = 0, .y = 50, .width = 30, .height = 10}},
      {.text = "all", .box = {.x = 300, .y = 50, .width = 20, .height = 10}},
      {.text = "LogIn", .box = {.x = 0, .y = 80, .width = 40, .height = 10}},
      {.text = "Éclair:", .box = {.x = 0, .y = 99, .width = 40, .height = 10}}};
  struct Case {
    std::string phrase;
    std::vector<Box> boxes;
    bool alone;
  };
  // The boxes are compared in order. For "save" the box at y 50 comes first because it stands by
  // itself, while the one at y 0 is the start of "Save As...". "as" is found but does not stand
  // alone, as "Save" is just before it. "log in" matches the single word "LogIn", and the colon of
  // "Éclair:" is ignored, but "clair" does not match a part of that word.
  const std::vector<Case> cases = {
      {.phrase = "save",
       .boxes = {{.x = 0, .y = 50, .width = 30, .height = 10},
                 {.x = 0, .y = 0, .width = 30, .height = 10}},
       .alone = true},
      {.phrase = " save  as",
       .boxes = {{.x = 0, .y = 0, .width = 65, .height = 10}},
       .alone = true},
      {.phrase = "as", .boxes = {{.x = 35, .y = 0, .width = 30, .height = 10}}, .alone = false},
      {.phrase = "log in", .boxes = {{.x = 0, .y = 80, .width = 40, .height = 10}}, .alone = true},
      {.phrase = "éclair", .boxes = {{.x = 0, .y = 99, .width = 40, .height = 10}}, .alone = true},
      {.phrase = "clair", .boxes = {}, .alone = false},
      {.phrase = "ok", .boxes = {}, .alone = false},
      {.phrase = "save all", .boxes = {}, .alone = false},
      {.phrase = " ", .boxes = {}, .alone = false}};
  for (const auto& [phrase, expected, alone] : cases) {
    std::vector<Box> boxes;
    for (const TextMatch& match : find_phrase(words, phrase)) boxes.push_back(match.box);
    EXPECT_EQ(boxes, expected) << phrase;
    EXPECT_EQ(stands_alone(words, phrase), alone) << phrase;
  }
}

TEST(FindPatches, GivesAPointOnEachPatchLargestFirst) {
  Image image({.width = 60, .height = 60});
  fill(image, {.x = 0, .y = 0, .width = 3, .height = 3}, {250, 0, 0});
  fill(image, {.x = 10, .y = 10, .width = 41, .height = 41}, {235, 0, 0});
  fill(image, {.x = 15, .y = 15, .width = 31, .height = 31},
       {0, 0, 0});  // Leaves a frame, whose centre is not red.

  // The frame's red of 235 is 20 away from 255, so a tolerance of 20 just admits it and 19 below
  // does not; the small square is only 5 away. The frame has 41 * 41 - 31 * 31 = 720 pixels
  // against 9 and therefore comes first.
  const auto points = find_patches(image, parse_color("#f00"), 20, 5);
  ASSERT_THAT(points, ElementsAre(testing::_, Point{1, 1}));
  // Which point of the frame is given is left open. It only has to lie on the frame, which the
  // middle of its bounding box at (30, 30) does not, being black.
  EXPECT_EQ(crop(image, {points[0].x, points[0].y, 1, 1}).bytes()[0], 235);
  EXPECT_THAT(find_patches(image, parse_color("FF0000"), 19, 5), ElementsAre(Point{1, 1}));
  // The last one has six characters after the '#', so a check of the length alone would let its
  // minus sign through to a number parser.
  for (const char* hex : {"", "red", "#ff00", "#-f0000"}) {
    EXPECT_THROW(parse_color(hex), ValueError) << hex;
  }
}

TEST(FindPicture, APictureOfOneColourMatchesThatColourOnly) {
  Image image({.width = 60, .height = 40});
  fill(image, {.x = 50, .y = 30, .width = 10, .height = 10}, {0, 200, 0});
  Image part({.width = 10, .height = 10});

  // A picture of one colour has no pattern to compare, so only the colour itself can tell the
  // green square from its surroundings or from a red picture.
  fill(part, {.x = 0, .y = 0, .width = 10, .height = 10}, {0, 200, 0});
  EXPECT_EQ(find_picture(image, part, 1.0), (Box{50, 30, 10, 10}));
  fill(part, {.x = 0, .y = 0, .width = 10, .height = 10}, {200, 0, 0});
  EXPECT_FALSE(find_picture(image, part, 0.8));
  // At 41 rows the picture is one row taller than the image, so there is no position to try, and
  // the answer is empty instead of an error.
  EXPECT_FALSE(find_picture(image, Image({10, 41}), 0.8));
}

TEST(PlanBands, CutsInBlankRowsWhereItCanAndOverlapsWhereItCannot) {
  // The keep ranges of neighbouring bands do not overlap, whereas top and bottom may reach up to
  // `overlap` rows further on either side, so that a line cut by one band can be whole in the
  // next.
  struct Case {
    std::string rows;  ///< '#' for a row with ink.
    int length;
    int overlap;
    std::vector<Band> bands;
  };
  // Blank rows at the start and between bands are skipped, as in the third case, where rows 4 to 9
  // belong to no band. With ink everywhere, the keep ranges are 0-4, 4-8 and 8-10, and the middle
  // one is widened by 2 on each side to 2-10. A length of 2 with an overlap of 2 gives the same
  // bands as a length of 4. In the last case the first band grows to 5 rows, since a blank row
  // just past the length is a better place to cut than ink.
  const std::vector<Case> cases = {
      {.rows = "..........", .length = 4, .overlap = 2, .bands = {}},
      {.rows = "..##..##..",
       .length = 4,
       .overlap = 2,
       .bands = {{.top = 2, .bottom = 5, .keep_top = 2, .keep_bottom = 5},
                 {.top = 6, .bottom = 8, .keep_top = 6, .keep_bottom = 8}}},
      {.rows = "##........##",
       .length = 4,
       .overlap = 2,
       .bands = {{.top = 0, .bottom = 4, .keep_top = 0, .keep_bottom = 4},
                 {.top = 10, .bottom = 12, .keep_top = 10, .keep_bottom = 12}}},
      {.rows = "##########",
       .length = 4,
       .overlap = 2,
       .bands = {{.top = 0, .bottom = 6, .keep_top = 0, .keep_bottom = 4},
                 {.top = 2, .bottom = 10, .keep_top = 4, .keep_bottom = 8},
                 {.top = 6, .bottom = 10, .keep_top = 8, .keep_bottom = 10}}},
      {.rows = "##########",
       .length = 2,
       .overlap = 2,
       .bands = {{.top = 0, .bottom = 6, .keep_top = 0, .keep_bottom = 4},
                 {.top = 2, .bottom = 10, .keep_top = 4, .keep_bottom = 8},
                 {.top = 6, .bottom = 10, .keep_top = 8, .keep_bottom = 10}}},
      {.rows = "#####",
       .length = 4,
       .overlap = 3,
       .bands = {{.top = 0, .bottom = 5, .keep_top = 0, .keep_bottom = 5}}},
      {.rows = "#####.####",
       .length = 4,
       .overlap = 2,
       .bands = {{.top = 0, .bottom = 5, .keep_top = 0, .keep_bottom = 5},
                 {.top = 6, .bottom = 10, .keep_top = 6, .keep_bottom = 10}}},
  };
  for (const auto& [rows, length, overlap, bands] : cases) {
    std::vector<bool> inked;
    for (const char row : rows) inked.push_back(row == '#');
    EXPECT_EQ(plan_bands(inked, length, overlap), bands) << rows << " by " << length;
  }
}

TEST(BandCache, DropsTheLeastRecentlyUsedBeyondItsCapacity) {
  const auto key = [](int number) { return BandCache::Key{static_cast<std::uint8_t>(number)}; };
  // The text is too long for the short-string buffer of the common standard libraries, so it takes
  // memory outside the string object as well.
  const std::vector<TextMatch> words = {{.text = "a word longer than a string holds", .box = {}}};
  // The size of an entry is measured, not assumed, so that the capacities below can be set to the
  // exact byte whatever the cache counts per entry.
  std::size_t entry = 0;
  {
    BandCache measure(1 << 20);
    measure.add(key(0), words);
    entry = measure.bytes();
    measure.add(key(0), words);
    ASSERT_EQ(measure.bytes(), entry) << "replaced, not added";
  }
  BandCache cache(3 * entry);
  for (const int number : {1, 2, 3}) cache.add(key(number), words);
  // This lookup counts as a use. It makes entry 2 the oldest, so entry 2 and not entry 1 has to go
  // when entry 4 arrives.
  ASSERT_TRUE(cache.find(key(1)));
  cache.add(key(4), words);
  for (const auto& [number, kept] : {std::pair{1, true}, {2, false}, {3, true}, {4, true}}) {
    EXPECT_EQ(cache.find(key(number)).has_value(), kept) << number;
  }
  EXPECT_EQ(cache.bytes(), 3 * entry);
  EXPECT_EQ(cache.find(key(4))->front().text, words.front().text);

  // One byte short of an entry: a band that cannot fit even into an empty cache is not stored, and
  // the byte count stays at zero.
  BandCache small(entry - 1);
  small.add(key(1), words);
  EXPECT_FALSE(small.find(key(1)));
  EXPECT_EQ(small.bytes(), 0U);
}

TEST(Crew, GivesEachIndexTheSameThreadAtEveryTurnAndPassesOnAFailure) {
  Crew crew(3);
  // Each index writes only its own element, so the threads need no lock. Reading the vector
  // afterwards relies on run() returning only when the whole turn is over.
  std::vector<std::thread::id> first(3);
  crew.run(3, [&](std::size_t index) { first[index] = std::this_thread::get_id(); });
  EXPECT_EQ(std::set(first.begin(), first.end()).size(), 3U);
  // The calling thread takes no share of the work; it only waits.
  EXPECT_EQ(std::ranges::count(first, std::this_thread::get_id()), 0);

  EXPECT_THROW(crew.run(2,
                        [&](std::size_t index) {
                          if (index == 1) throw ValueError("no");
                        }),
               ValueError);
  // This turn also shows that the crew still works after a failure, with the same threads as
  // before. With a count of 2 the third thread stays idle, so its element keeps the default id,
  // which stands for no thread.
  std::vector<std::thread::id> again(3);
  crew.run(2, [&](std::size_t index) { again[index] = std::this_thread::get_id(); });
  EXPECT_EQ(again[0], first[0]);
  EXPECT_EQ(again[1], first[1]);
  EXPECT_EQ(again[2], std::thread::id()) << "beyond the count of the turn";
}

TEST(TextRecognizer, LoadsAnEngineForEachProcessorItMayUseOrFewer) {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  // The affinity mask counts the processors this process may run on, which can be fewer than the
  // machine has, for instance in a container.
  ASSERT_EQ(::sched_getaffinity(0, sizeof usable, &usable), 0);
  const auto processors = static_cast<std::size_t>(CPU_COUNT(&usable));
  // No wish gives one engine for each processor. A wish is brought into the range from 1 to the
  // number of processors, so 0 becomes 1 and one too many is cut back.
  for (const auto& [wanted, engines] :
       {std::pair<std::optional<std::size_t>, std::size_t>{std::nullopt, processors},
        {2, std::min<std::size_t>(2, processors)},
        {0, 1},
        {processors + 1, processors}}) {
    EXPECT_EQ(TextRecognizer(wanted).engines(), engines) << wanted.value_or(999);
  }
}

// Each test gets a new window full of known words, one capture of it and a recognizer that has
// read nothing yet.
class PageOfText : public testing::Test {
 protected:
  /// What of `words` is not exactly one of the page's words where that lies: its centre within a
  /// few pixels of the word's, and inside its line.
  [[nodiscard]] std::vector<std::string> misread(const std::vector<TextMatch>& words) const {
    constexpr int NEAR = 4;
    std::vector<std::string> faults;
    // Counts the matches of each word read, so that the second loop can report words that
    // correspond to nothing on the page.
    std::vector<int> times_found(words.size(), 0);
    // An expected entry is an array of the word followed by x, y, width and height.
    for (const Json& expected : window.words()) {
      const Box box{
          .x = expected[1], .y = expected[2], .width = expected[3], .height = expected[4]};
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
      // Zero means the word was missed or misread, and two or more that it was given twice, as
      // could happen where bands overlap.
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

  // Members are built in this order, and it matters: the window needs the display, and the capture
  // needs the window to be drawn by the time its constructor returns.
  test::ScratchHome home;
  test::VirtualDisplay display{1920, 1080};
  test::TestWindow window{"Page", "page"};
  Image screen = system_desktop().capture();
  TextRecognizer recognizer;
  std::atomic<bool> stop = false;
};

TEST_F(PageOfText, ReadsEachWordOnceAtItsPlace) {
  // A blank page would otherwise pass, as misread() finds no fault when there are neither expected
  // nor read words.
  ASSERT_GT(window.words().size(), 1000U);
  EXPECT_THAT(misread(recognizer.read(screen, stop)), IsEmpty());

  // Specks down a strip beside the screen leave no blank row, so that every band ends inside lines
  // of text and shares them with the next.
  constexpr int STRIP = 40;
  const Size size = screen.size();
  Image specked({.width = size.width + STRIP, .height = size.height});
  const auto speck_at = [](int x) { return static_cast<std::size_t>(x) * Image::CHANNELS; };
  for (int y = 0; y < size.height; ++y) {
    std::ranges::copy(screen.row(y), specked.row(y).begin());
    std::ranges::fill(specked.row(y).subspan(speck_at(size.width), speck_at(STRIP)), 255);
    // One black pixel in each row, in column 20 or 21 of the strip by turns.
    std::ranges::fill(specked.row(y).subspan(speck_at(size.width + STRIP / 2 + y % 2), 3), 0);
  }
  std::vector<TextMatch> words = recognizer.read(specked, stop);
  // Whatever the recognizer makes of the specks is dropped, as misread() would report it as not on
  // the page.
  std::erase_if(words, [&](const TextMatch& word) { return word.box.x >= size.width; });
  EXPECT_THAT(misread(words), IsEmpty());
}

TEST_F(PageOfText, StopsAfterTheBandThatIsEnoughOrWhenTold) {
  const std::vector<TextMatch> first_band =
      recognizer.read(screen, stop, [](const std::vector<TextMatch>&) { return true; });
  ASSERT_FALSE(first_band.empty());
  EXPECT_LT(first_band.size(), window.words().size() / 4);
  // Each word not yet read gives one fault, so the count fits only if what was read is right. With
  // 1200 words and 100 read, 1100 faults are expected; if one of the 100 were wrong, there would
  // be 1101 missing and 1 not on the page.
  EXPECT_THAT(misread(first_band), testing::SizeIs(window.words().size() - first_band.size()));

  // As a cancellation would, while the first bands are read.
  const std::vector<TextMatch> words = recognizer.read(screen, stop, [&](const auto&) {
    // The callback returns false, so only the flag can end the reading. Bands already under way
    // may still be finished, hence the loose bound of half the words.
    stop = true;
    return false;
  });
  EXPECT_LT(words.size(), window.words().size() / 2);
}

TEST_F(PageOfText, ASearchLeavesTheLoopFreeAndEndsWhenCancelled) {
  ScreenReader reader;
  // Shows first that the phrase is on the page and that a search left to itself comes to an end.
  ASSERT_FALSE(run(reader.find_text("Publish now", {}, Wanted::FIRST)).empty());

  test::Background search(reader.find_text("publish now"));
  // If the search held up the loop, control would come back here only after it had finished, and
  // done() would be true.
  test::settle();
  EXPECT_FALSE(search.done());
  search.cancel();
  EXPECT_THROW(search.get(), Cancelled);
}

// Turns words into Json so that two readings can be compared as a whole and printed when they
// differ.
std::vector<Json> dicts_of(const std::vector<TextMatch>& words) {
  std::vector<Json> dicts;
  for (const TextMatch& word : words) dicts.push_back(word.to_dict());
  return dicts;
}

class LinesOfText : public testing::Test {
 protected:
  /// Presses a key that changes the window, and gives the screen once the change is on it.
  Image change(const std::string& key) {
    system_desktop().key_down(key);
    system_desktop().key_up(key);
    // The window numbers its changes from 1, and the counter is raised before it is used. Every
    // key that changes the window has to go through here, or the awaited number falls out of step.
    EXPECT_TRUE(window.receives(fmt::format("shown {}", ++_changes))) << key;
    return system_desktop().capture();
  }

  test::ScratchHome home;
  test::VirtualDisplay display{1920, 1080};
  test::TestWindow window{"Lines", "lines"};
  TextRecognizer recognizer;
  std::atomic<bool> stop = false;

 private:
  int _changes = 0;
};

TEST_F(LinesOfText, ReadsOnlyTheBandsThatChangedAndGivesWhatANewReadingGives) {
  const Image first = system_desktop().capture();
  const std::vector<TextMatch> first_words = recognizer.read(first, stop);
  // The counter is a running total, so right after the first reading it equals the number of bands
  // on a page. Later counts are taken as differences.
  const std::size_t bands_of_a_page = recognizer.bands_read();
  ASSERT_GT(first_words.size(), 1000U);

  struct Case {
    std::string key;
    std::string change;
    std::size_t least_bands_read;
    std::size_t most_bands_read;
  };
  // A line that only moved may need no reading at all, as its pixels are already known from
  // another place. For the whole page the number may differ by a tenth, because new text can be
  // cut differently: with 20 bands, 18 to 22 are allowed.
  const std::vector<Case> cases = {
      {.key = "l", .change = "a line changed", .least_bands_read = 1, .most_bands_read = 3},
      {.key = "m", .change = "a line moved", .least_bands_read = 0, .most_bands_read = 2},
      {.key = "n",
       .change = "the whole page changed",
       .least_bands_read = bands_of_a_page * 9 / 10,
       .most_bands_read = bands_of_a_page * 11 / 10}};
  std::vector<Json> before = dicts_of(first_words);
  for (const auto& [key, change, least_bands_read, most_bands_read] : cases) {
    // The structured binding named `change` hides the method, so the call needs `this`.
    const Image screen = this->change(key);
    const std::size_t read_before = recognizer.bands_read();
    const std::vector<Json> words = dicts_of(recognizer.read(screen, stop));
    const std::size_t bands_read = recognizer.bands_read() - read_before;

    // A recognizer without any remembered bands gives the reference that the reused words must
    // equal.
    TextRecognizer fresh;
    EXPECT_EQ(words, dicts_of(fresh.read(screen, stop))) << change;
    // Guards against a key that had no effect, where reading no bands would look like success.
    EXPECT_NE(words, before) << change;
    EXPECT_GE(bands_read, least_bands_read) << change;
    EXPECT_LE(bands_read, most_bands_read) << change;
    before = words;
  }

  // The bands of the first screen must have outlasted the three screens read since, so going back
  // to it reads none.
  const std::size_t read_before = recognizer.bands_read();
  EXPECT_EQ(dicts_of(recognizer.read(first, stop)), dicts_of(first_words)) << "an earlier screen";
  EXPECT_EQ(recognizer.bands_read(), read_before);
}

}  // namespace
}  // namespace tavrel::desktop

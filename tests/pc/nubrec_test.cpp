/*
 * Looks for text, colours and pictures on a real X11 screen and checks what the clicks and
 * keystrokes did by the events that the test window reports. The record of each operation is
 * compared too, often down to its keys and their order. The last two tests do without that window:
 * one replaces screen and clock by a simulated pair to work out the retry times, the other has no
 * display at all.
 */
#include "tavrel/pc/nubrec/nubrec.h"

#include <sys/stat.h>

#include "support/expect.h"
#include "support/program.h"
#include "support/recording_desktop.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/base/text.h"

namespace tavrel::nubrec {
namespace {

using namespace test;
using desktop::Box;
using testing::ElementsAre;
using testing::HasSubstr;

// Keeps the order of the record, so a test that compares the result also fixes the sequence of the
// keys.
std::string keys_of(const Json& record) {
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  return join(keys, " ");
}

// The display comes first because the window and the controllers need it, and it is destroyed
// last.
class NubrecOnX11 : public testing::Test {
 protected:
  Box box_of(const std::string& widget) const {
    const Json& box = window.box_of(widget);
    return {.x = box[0], .y = box[1], .width = box[2], .height = box[3]};
  }

  VirtualDisplay display{800, 600};
  TestWindow window{"Form"};
  desktop::MouseController mouse;
  desktop::ScreenReader screen;
  Nubrec nubrec{mouse, screen};
};

TEST_F(NubrecOnX11, ClicksButtonsByTheirText) {
  for (const std::string name : {"Save changes", "Cancel", "Publish", "Subscribe"}) {
    const Json record = run(nubrec.click_text(to_lower(name)));
    // Stops the test here on a failed search, whose record has no match to look into.
    ASSERT_EQ(keys_of(record), "success target clicked_at match attempts click") << record;
    EXPECT_EQ(record["match"]["text"], name);
    EXPECT_TRUE(window.receives("clicked " + name));
  }
}

TEST_F(NubrecOnX11, SearchesOnlyTheRegion) {
  const Region region = desktop::ScreenRegion{box_of("Cancel")};
  EXPECT_EQ(dump_line(run(nubrec.type_into("Full name", "x", {.region = region}))),
            R"({"success": false, "target": "Full name", )"
            R"("error": "Text 'Full name' not found on screen"})");
  EXPECT_EQ(
      dump_line(run(nubrec.click_color("#00c853", {.region = region}))),
      R"({"success": false, "color": "#00c853", "error": "Color #00c853 not found on screen"})");
  // The screen is 800 wide, so a region that starts at 900 holds no part of it. That is an error
  // of the caller and throws, unlike a search that finds nothing.
  EXPECT_THROW(run(nubrec.click_color("#fff", {.region = {{{900, 0, 10, 10}}}})), ValueError);

  run(nubrec.click_text("Cancel", {.double_ = true, .region = region}));
  // Waits for the second click before the exact comparison, which would otherwise run too early.
  ASSERT_TRUE(eventually([&] { return window.events().size() >= 2; }));
  EXPECT_THAT(window.events(), ElementsAre("clicked Cancel", "clicked Cancel"));
}

TEST_F(NubrecOnX11, ClicksAColourAndAPicture) {
  const Box button = box_of("Publish");
  // The picture is cut from the screen itself, 80 by 24 around the middle of the button, so the
  // region that is found must be exactly this box.
  const Box label{.x = button.center().x - 40, .y = button.y + 5, .width = 80, .height = 24};
  put_file("publish.png", encode_png(crop(mouse.desktop().capture(), label)));

  const Json record = run(nubrec.click_image("publish.png"));
  EXPECT_EQ(keys_of(record), "success image clicked_at region click");
  EXPECT_EQ(record["region"],
            Json({{"x", label.x}, {"y", label.y}, {"width", 80}, {"height", 24}}));
  EXPECT_TRUE(window.receives("clicked Publish"));

  // The region reaches far beyond the screen and is still accepted. The colour is 10, 8 and 3
  // steps away from the swatch's #00c853 in red, green and blue, so a near match must do.
  EXPECT_EQ(keys_of(run(nubrec.click_color("#0ad050", {.region = {{{300, 200, 9999, 9999}}}}))),
            "success color clicked_at click");
  EXPECT_TRUE(window.receives("clicked swatch"));
}

TEST_F(NubrecOnX11, TellsAnAbsentPictureFromAnUnreadableOne) {
  desktop::Image stripes({.width = 20, .height = 20});
  for (int y = 0; y < 20; y += 2) std::ranges::fill(stripes.row(y), 255);
  put_file("stripes.png", encode_png(stripes));
  put_file("damaged.png", "not a picture");
  // Opening a pipe that nobody writes to would block for good, so it has to be refused as
  // unreadable rather than waited for.
  ASSERT_EQ(::mkfifo("pipe.png", 0600), 0);

  EXPECT_EQ(dump_line(run(nubrec.click_image("stripes.png"))),
            R"({"success": false, "image": "stripes.png", "error": "Image not found on screen"})");
  for (const char* path : {"damaged.png", "missing.png", "pipe.png"}) {
    // Unlike the record of an absent picture, this one does not repeat the path under "image".
    EXPECT_EQ(keys_of(run(nubrec.click_image(path))), "success error") << path;
  }
}

TEST_F(NubrecOnX11, TypesIntoTheFieldBesideALabel) {
  Batch tavrel;
  const auto type = [&](const char* value, bool clear_first) {
    return tavrel.call(
        "nubrec.type_into",
        {{"label_text", "full name"}, {"value", value}, {"clear_first", clear_first}})["result"];
  };
  run(nubrec.click_color("#00c853"));  // Takes the focus from the field.

  EXPECT_EQ(keys_of(type("Zoë", true)), "success label value clicked_at typed");
  ASSERT_TRUE(window.receives("text Zoë"));
  type("Ada", true);
  ASSERT_TRUE(window.receives("text Ada"));
  // Typed without another click, so it arrives only if the field has kept the focus, with the
  // caret behind "Ada".
  run(desktop::KeyboardController(desktop::KeyboardMode::FAST).type_text(" L.", false));
  EXPECT_TRUE(window.receives("text Ada L."));
}

TEST_F(NubrecOnX11, AFailedClickOrKeyboardFailsTheOperation) {
  // The largest int as an offset would overflow when added to the position of the label, yet it
  // must end as a point off the screen. The bell character has no key to press.
  const std::vector<std::pair<Json, std::string>> failures = {
      {run(nubrec.type_into("Full name", "secret", {.offset_x = INT_MAX})), "outside the screen"},
      {run(nubrec.type_into("Full name", "ring\a")), "U+0007"}};
  for (const auto& [record, error] : failures) {
    EXPECT_EQ(record["success"], false) << error;
    EXPECT_THAT(record.value("error", ""), HasSubstr(error));
  }
  // Nothing was clicked at a point off the screen, and the record does not say it was.
  EXPECT_FALSE(failures[0].first.contains("clicked_at")) << failures[0].first;
  EXPECT_TRUE(failures[0].first.contains("point")) << failures[0].first;
  run(nubrec.click_color("#00c853"));
  ASSERT_TRUE(window.receives("clicked swatch"));
  // The swatch is the only event, so not even the letters of "ring" were typed before the bell was
  // refused.
  EXPECT_THAT(window.events(), ElementsAre("clicked swatch"));
}

/// A blank screen at which a look takes a quarter of a second.
struct SlowScreen : RecordingDesktop, Clock {
  desktop::Image capture() override {
    // Notes when the look begins; the quarter of a second it costs is added afterwards.
    looks.push_back(time);
    time += 0.25;
    return desktop::Image({.width = 40, .height = 20});
  }
  WallTime now() const override { return wall_time(time); }
  Moment monotonic() const override { return Moment(Seconds(time)); }
  // Returns at once and only moves the simulated time, so the test takes no real seconds.
  Async<> sleep(Seconds duration) override {
    time += duration.count();
    co_return;
  }

  double time = 0;
  std::vector<double> looks;
};

TEST(Nubrec, RetriesUntilTheTimeOutAndNeverSleepsPastIt) {
  SlowScreen desktop;
  desktop::MouseController mouse(desktop);
  desktop::ScreenReader screen(desktop);
  Nubrec nubrec(mouse, screen, desktop);

  // With no time allowed there is not even one look, which the list of looks below confirms: it
  // holds a single entry at 0.
  EXPECT_EQ(run(nubrec.click_text("OK", {.timeout = 0s}))["attempts"], 0);
  EXPECT_EQ(dump_line(run(nubrec.click_text("OK", {.timeout = 3.25s}))),
            R"({"success": false, "target": "OK", )"
            R"("error": "Text 'OK' not found on screen after 5 attempts", "attempts": 5})");
  // A look takes 0.25 and is followed by a pause of 1, hence 0, 1.25 and 2.5. At 2.75 another
  // pause would end at 3.75, past the limit of 3.25, so the remaining looks follow without one, at
  // 2.75 and 3.
  EXPECT_THAT(desktop.looks, ElementsAre(0, 1.25, 2.5, 2.75, 3));
}

TEST(Nubrec, WithoutADisplayOnlyThePictureSearchGivesARecord) {
  desktop::MouseController mouse;
  desktop::ScreenReader screen;
  Nubrec nubrec(mouse, screen);

  // No such picture was made, yet the record names the display, so that is checked before the
  // file.
  EXPECT_EQ(run(nubrec.click_image("any.png")),
            failure("No display to click on: on X11, DISPLAY must name a running X server"));
  EXPECT_THROW(run(nubrec.click_text("OK")), desktop::DisplayError);
}

}  // namespace
}  // namespace tavrel::nubrec

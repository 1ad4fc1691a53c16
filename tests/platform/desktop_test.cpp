#include <cstdlib>

#include "support/expect.h"
#include "support/recording_desktop.h"
#include "support/virtual_display.h"
#include "tavrel/base/unicode.h"
#include "tavrel/platform/desktop/input.h"
#include "tavrel/platform/desktop/keys.h"
#include "tavrel/platform/desktop/x11/keyboard.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::desktop {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(X11, TypesAnyTextWhateverTheStateOfCapsLock) {
  const VirtualDisplay display;
  const TestWindow window("Pad", "pad");
  Desktop& desktop = system_desktop();

  press(desktop, "capslock");
  run(write(desktop, "aZ <?>\tÉé ß€ Жж 日本 😀\r\n"));
  press(desktop, "x");

  EXPECT_TRUE(window.receives("text aZ <?>\tÉé ß€ Жж 日本 😀\nX")) << window.events().back();
}

TEST(X11, TypesMoreForeignCharactersThanThereAreSpareKeys) {
  const VirtualDisplay display;
  const TestWindow window("Pad", "pad");
  std::string text;
  for (char32_t character = U'一'; character < U'一' + 40; ++character) {
    system_desktop().type_character(character);
    append_utf8(text, character);
    ASSERT_TRUE(window.receives("text " + text));
  }
}

TEST(X11, GivesBorrowedKeysBack) {
  const VirtualDisplay display;
  const auto keymap = [] {
    return run(system_runner().run({.argv = {"xkbcomp", std::getenv("DISPLAY"), "-"}}, 60s)).output;
  };
  x11::Connection connection(std::getenv("DISPLAY"));
  {
    x11::Keyboard keyboard(connection);
    keyboard.type(character_symbol(U'日'));
    connection.sync();
    EXPECT_THAT(keymap(), HasSubstr("U65E5"));
  }
  connection.sync();
  EXPECT_THAT(keymap(), testing::Not(HasSubstr("U65E5")));
}

TEST(X11, ALostDisplayIsAnErrorAndANewOneIsUsed) {
  {
    VirtualDisplay display;
    ASSERT_TRUE(system_desktop().available());
    x11::Connection connection(std::getenv("DISPLAY"));
    x11::Keyboard keyboard(connection);
    display.stop_server();

    EXPECT_THROW(keyboard.type('a'), DisplayError);
    EXPECT_THAT(error_from<DisplayError>([&] { connection.sync(); }), HasSubstr("was lost"));
  }
  EXPECT_FALSE(system_desktop().available());
  EXPECT_THROW(system_desktop().capture(), DisplayError);

  const VirtualDisplay display(640, 480);
  system_desktop().move_pointer({65'536 + 10, -5});
  EXPECT_EQ(system_desktop().pointer_position(), (Point{639, 0}));
}

TEST(Keys, AreKnownByPlainNamesCharactersAndSymbolNames) {
  const std::vector<std::pair<std::string, KeySymbol>> cases = {{"enter", 0xFF0D},
                                                                {"Page_Down", 0xFF56},
                                                                {"f12", 0xFFC9},
                                                                {"kp_7", 0xFFB7},
                                                                {"minus", '-'},
                                                                {"?", '?'},
                                                                {"é", 0xE9},
                                                                {"control_r", 0xFFE4},
                                                                {"XF86AudioMute", 0x1008FF12},
                                                                {"xf86audiomute", 0x1008FF12},
                                                                {"Meta_L", 0xFFE7},
                                                                {"meta_l", 0xFFE7},
                                                                {"HYPER_L", 0xFFED},
                                                                {"eacute", 0xE9},
                                                                {"Eacute", 0xC9}};
  for (const auto& [name, symbol] : cases) EXPECT_EQ(key_symbol(name), symbol) << name;
  for (const char* name : {"", " return", "f0", "hyperspace", "\a", "hyper"}) {
    EXPECT_THROW(key_symbol(name), ValueError) << name;
  }
}

TEST(Keys, ACombinationEndsInThePlusKeyWhenAPlusStandsAlone) {
  const std::vector<std::pair<std::string, std::vector<std::string_view>>> cases = {
      {"ctrl+shift+S", {"ctrl", "shift", "S"}},
      {"ctrl++", {"ctrl", "+"}},
      {"+", {"+"}},
      {"ctrl + +", {"ctrl ", "+"}},
      {"ctrl+", {"ctrl", ""}},
      {"a", {"a"}},
  };
  for (const auto& [combination, parts] : cases) {
    EXPECT_EQ(combination_parts(combination), parts) << combination;
  }
}

TEST(Input, SendsNothingOfWhatItCannotFinish) {
  RecordingDesktop desktop;
  EXPECT_THROW(hotkey(desktop, {"win", "hyperspace"}), ValueError);
  EXPECT_THROW(run(write(desktop, "abc\a")), ValueError);
  EXPECT_THAT(desktop.events, testing::IsEmpty());
}

TEST(Input, ReleasesWhatItPressedWhenItFailsOrIsCancelled) {
  struct Jammed : RecordingDesktop {
    void move_pointer(Point /*to*/) override { throw DisplayError("jammed"); }
    void key_down(std::string_view key) override {
      if (key == "s") throw DisplayError("jammed");
      RecordingDesktop::key_down(key);
    }
  } desktop;

  EXPECT_THROW(run(drag(desktop, {5, 5}, 0s)), DisplayError);
  EXPECT_THROW(hotkey(desktop, {"ctrl", "s"}), DisplayError);
  Background holding(hold(desktop, "shift", 3600s));
  ASSERT_TRUE(eventually([&] { return desktop.events.back() == "key_down shift"; }));
  holding.cancel();
  EXPECT_THROW(holding.get(), Cancelled);

  EXPECT_THAT(desktop.events, ElementsAre("button_down left", "button_up left", "key_down ctrl",
                                          "key_up ctrl", "key_down shift", "key_up shift"));
}

TEST(Image, ShrinkingKeepsEveryThinStroke) {
  for (int y = 10; y < 20; ++y) {
    Image image({30, 30});
    std::ranges::fill(image.row(y), 255);
    const Image small = resize(image, {6, 6});
    EXPECT_GT(std::ranges::max(small.bytes()), 30) << "a stroke in row " << y;
    EXPECT_EQ(small.row(0)[0], 0);
  }
}

TEST(Image, SurvivesPngAndRefusesADamagedOne) {
  Image image({7, 5});
  std::ranges::generate(image.bytes(), [next = std::uint8_t{0}]() mutable { return next += 7; });
  const std::string png = encode_png(image);

  EXPECT_EQ(decode_png(png), image);
  EXPECT_THROW(decode_png(png.substr(0, png.size() / 2)), ValueError);
  EXPECT_THROW(decode_png(""), ValueError);
}

}  // namespace
}  // namespace tavrel::desktop

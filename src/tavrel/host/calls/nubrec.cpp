#include "tavrel/pc/nubrec/nubrec.h"

#include "tavrel/host/components.h"

namespace tavrel::host {
namespace {

using nubrec::Region;

struct Finder {
  desktop::MouseController mouse;
  desktop::ScreenReader screen;
  nubrec::Nubrec nubrec{mouse, screen};
};

}  // namespace

Component nubrec_calls() {
  Component calls{.name = "nubrec",
                  .summary =
                      "Clicks what it finds on the screen, or in a region "
                      R"({"x", "y", "width", "height"} of it.)"};
  const Lazy<Finder> finder;
  const Parameter left_button{"button", "left"};
  const Parameter whole_screen{"region", nullptr};

  calls.add("click_text", "Waits for a text to appear, and clicks it.",
            {"target",
             left_button,
             {"double", false},
             whole_screen,
             {"timeout", 5.0},
             {"retry_interval", 1.0}},
            [=](const std::string& target, const std::string& button, bool twice, Region region,
                Seconds timeout, Seconds retry_interval) {
              return finder->nubrec.click_text(target,
                                               {button, twice, region, timeout, retry_interval});
            });
  calls.add("click_near_text", "Clicks at an offset from a text's centre.",
            {"target", {"offset_x", 0}, {"offset_y", 0}, left_button, whole_screen},
            [=](const std::string& target, int x, int y, const std::string& button, Region region) {
              return finder->nubrec.click_near_text(target, {x, y, button, region});
            });
  calls.add("click_color", "Clicks the largest patch of a colour such as #00ff00.",
            {"hex_color", {"tolerance", 20}, left_button, whole_screen},
            [=](const std::string& color, int tolerance, const std::string& button, Region region) {
              return finder->nubrec.click_color(color, {tolerance, button, region});
            });
  calls.add("click_image", "Clicks where the screen shows the picture in a PNG file.",
            {"image_path", left_button, {"confidence", 0.8}},
            [=](const std::string& path, const std::string& button, double confidence) {
              return finder->nubrec.click_image(path, {button, confidence});
            });
  calls.add("type_into", "Types a value into the field beside a label.",
            {"label_text",
             "value",
             {"offset_x", 200},
             {"offset_y", 0},
             {"clear_first", true},
             whole_screen},
            [=](const std::string& label, const std::string& value, int x, int y, bool clear_first,
                Region region) {
              return finder->nubrec.type_into(label, value, {x, y, clear_first, region});
            });
  return calls;
}

}  // namespace tavrel::host

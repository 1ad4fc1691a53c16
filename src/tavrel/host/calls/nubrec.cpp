#include "tavrel/pc/nubrec/nubrec.h"

#include <fmt/format.h>

#include "tavrel/base/environment.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"
#include "tavrel/host/components.h"

namespace tavrel::host {
namespace {

/// The most engines that text recognition may load, as the user set them; else one a processor.
std::optional<std::size_t> text_engines() {
  constexpr const char* SETTING = "TAVREL_TEXT_ENGINES";
  const auto setting = environment_variable(SETTING);
  if (!setting) return std::nullopt;
  const auto number = parse_integer(*setting);
  if (!number || *number < 1) {
    throw ValueError(fmt::format("{} must be a whole number from 1 up, not {}", SETTING, *setting));
  }
  return static_cast<std::size_t>(*number);
}

struct Finder {
  desktop::MouseController mouse;
  desktop::ScreenReader screen{desktop::system_desktop(), text_engines()};
  nubrec::Nubrec nubrec{mouse, screen};
};

}  // namespace

Component nubrec_calls(const EventSink& /*events*/) {
  Component calls{.name = "nubrec",
                  .summary =
                      "Clicks what it finds on the screen, or in a region "
                      R"({"x", "y", "width", "height"} of it.)"};
  const Lazy<Finder> finder;

  calls.add("click_text",
            "Clicks a text once it appears, looking every retry_interval seconds for up to timeout "
            "seconds.",
            {"target"}, [=](std::string target, nubrec::ClickTextOptions options) {
              return finder->nubrec.click_text(std::move(target), options);
            });
  calls.add("click_near_text", "Clicks at an offset from a text's centre.", {"target"},
            [=](std::string target, nubrec::ClickNearTextOptions options) {
              return finder->nubrec.click_near_text(std::move(target), options);
            });
  calls.add("click_color", "Clicks the largest patch of a colour such as #00ff00.", {"hex_color"},
            [=](std::string color, nubrec::ClickColorOptions options) {
              return finder->nubrec.click_color(std::move(color), options);
            });
  calls.add("click_image", "Clicks where the screen shows the picture in a PNG file.",
            {"image_path"}, [=](std::string path, nubrec::ClickImageOptions options) {
              return finder->nubrec.click_image(std::move(path), options);
            });
  calls.add("type_into", "Types a value into the field beside a label.", {"label_text", "value"},
            [=](std::string label, std::string value, nubrec::TypeIntoOptions options) {
              return finder->nubrec.type_into(std::move(label), std::move(value), options);
            });
  return calls;
}

}  // namespace tavrel::host

#include "tavrel/pc/nubrec/nubrec.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "tavrel/base/async/flow.h"

namespace tavrel::nubrec {
namespace {

using desktop::Point;

/// Time for a clicked field to take the focus.
constexpr Seconds FOCUS_PAUSE = 200ms;

Json pair_of(Point point) { return Json::array({point.x, point.y}); }

int shifted(int coordinate, int offset) {
  return static_cast<int>(
      std::clamp<std::int64_t>(std::int64_t{coordinate} + offset, INT_MIN, INT_MAX));
}

Json not_found(const char* kind, const std::string& subject, const std::string& error) {
  return {{"success", false}, {kind, subject}, {"error", error}};
}

/// The record of an operation that stands or falls with the mouse's or the keyboard's `outcome`,
/// which follows `fields` under `key`. A click that failed clicked nothing, so its point is
/// given as `point` rather than `clicked_at`.
Json record_of(Json fields, const char* key, const Json& outcome) {
  Json record = success(std::move(fields));
  if (!succeeded(outcome) && std::string_view(key) == "click" && record.contains("clicked_at")) {
    Json point = record["clicked_at"];
    record.erase("clicked_at");
    record["point"] = std::move(point);
  }
  record[key] = outcome;
  if (!succeeded(outcome)) {
    record["success"] = false;
    record["error"] = member(outcome, "error");
  }
  return record;
}

}  // namespace

Async<Json> Nubrec::click_text(std::string target, ClickTextOptions options) {
  const Moment start = _clock.monotonic();
  const auto elapsed = [&] { return _clock.monotonic() - start; };
  int attempts = 0;
  while (elapsed() < options.timeout) {
    ++attempts;
    const auto matches = co_await _screen.find_text(target, options.region, desktop::Wanted::FIRST);
    if (!matches.empty()) {
      const Point point = matches.front().box.center();
      const Json click = co_await (options.double_ ? _mouse.double_click(point)
                                                   : _mouse.click(point, options.button));
      co_return record_of({{"target", target},
                           {"clicked_at", pair_of(point)},
                           {"match", matches.front().to_dict()},
                           {"attempts", attempts}},
                          "click", click);
    }
    if (elapsed() + options.retry_interval < options.timeout) {
      co_await _clock.sleep(options.retry_interval);
    }
  }
  Json record =
      not_found("target", target,
                fmt::format("Text '{}' not found on screen after {} attempts", target, attempts));
  record["attempts"] = attempts;
  co_return record;
}

Async<Json> Nubrec::click_near_text(std::string target, ClickNearTextOptions options) {
  const auto matches = co_await _screen.find_text(target, options.region, desktop::Wanted::FIRST);
  if (matches.empty()) {
    co_return not_found("target", target, fmt::format("Text '{}' not found on screen", target));
  }
  const Point center = matches.front().box.center();
  const Point point{shifted(center.x, options.offset_x), shifted(center.y, options.offset_y)};
  const Json click = co_await _mouse.click(point, options.button);
  co_return record_of({{"target", target},
                       {"offset", pair_of({options.offset_x, options.offset_y})},
                       {"clicked_at", pair_of(point)},
                       {"match", matches.front().to_dict()}},
                      "click", click);
}

Async<Json> Nubrec::click_color(std::string hex_color, ClickColorOptions options) {
  const auto points =
      co_await _screen.find_color(hex_color, options.tolerance, options.region, /*max_results=*/1);
  if (points.empty()) {
    co_return not_found("color", hex_color, fmt::format("Color {} not found on screen", hex_color));
  }
  const Json click = co_await _mouse.click(points.front(), options.button);
  co_return record_of({{"color", hex_color}, {"clicked_at", pair_of(points.front())}}, "click",
                      click);
}

Async<Json> Nubrec::click_image(std::string image_path, ClickImageOptions options) {
  return guarded(_click_image(std::move(image_path), options));
}

Async<Json> Nubrec::_click_image(std::string image_path, ClickImageOptions options) {
  if (!_mouse.desktop().available())
    co_return failure("No display to click on: on X11, DISPLAY must name a running X server");
  const auto box = co_await _screen.find_image(to_path(image_path), options.confidence);
  if (!box) co_return not_found("image", image_path, "Image not found on screen");
  const Json click = co_await _mouse.click(box->center(), options.button);
  const Json region = {
      {"x", box->x}, {"y", box->y}, {"width", box->width}, {"height", box->height}};
  co_return record_of(
      {{"image", image_path}, {"clicked_at", pair_of(box->center())}, {"region", region}}, "click",
      click);
}

Async<Json> Nubrec::type_into(std::string label_text, std::string value, TypeIntoOptions options) {
  const Json clicked = co_await click_near_text(
      label_text,
      {.offset_x = options.offset_x, .offset_y = options.offset_y, .region = options.region});
  if (!succeeded(clicked)) co_return clicked;
  co_await _clock.sleep(FOCUS_PAUSE);
  desktop::KeyboardController keyboard(desktop::KeyboardMode::FAST, _mouse.desktop(), _clock);
  const Json typed = co_await keyboard.type_text(value, options.clear_first);
  co_return record_of(
      {{"label", label_text}, {"value", value}, {"clicked_at", clicked.at("clicked_at")}}, "typed",
      typed);
}

}  // namespace tavrel::nubrec

/// What `Orvane` asks of an operating system, and the records that the backends have in common.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tavrel/base/async/async.h"
#include "tavrel/base/fields.h"
#include "tavrel/base/json.h"
#include "tavrel/base/log.h"
#include "tavrel/pc/orvane/listing.h"

namespace tavrel::orvane {

inline constexpr Logger LOG{"tavrel.pc.desktop"};

inline constexpr std::string_view LOOK_AGAIN_HINT =
    "Take a desktop_snapshot() to see the updated state.";

enum class Clicks : std::uint8_t { SINGLE, DOUBLE };

struct Typing {
  std::string text;
  bool clear_first = true;
  bool press_enter = false;

  /// All but `text`, which is always given.
  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("clear_first", &Typing::clear_first),
                        field("press_enter", &Typing::press_enter)};
  }
};

/// Any direction but "up" is down; the amount is in steps of the wheel.
struct Scroll {
  std::string direction = "down";
  int amount = 3;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("direction", &Scroll::direction),
                        field("amount", &Scroll::amount)};
  }
};

/// The operations give result records. An error that they throw instead becomes a failure record
/// with its text, and with the ref where there is one.
class Backend {
 public:
  virtual ~Backend() = default;

  /// Finds out what is installed. Called once, before anything else.
  virtual Async<> probe() = 0;

  /// An empty `title` means the window in front. Leaves `refs` alone until it has its window.
  virtual Async<Json> snapshot(std::string title, int max_depth, RefTable& refs) = 0;

  virtual Async<Json> click(DesktopRefEntry entry, Clicks clicks) = 0;
  virtual Async<Json> type(DesktopRefEntry entry, Typing typing) = 0;
  virtual Async<Json> select(DesktopRefEntry entry, std::string value) = 0;
  virtual Async<Json> toggle(DesktopRefEntry entry) {
    return click(std::move(entry), Clicks::SINGLE);
  }

  virtual Async<Json> focused_window() = 0;
  virtual Async<Json> list_windows() = 0;
  virtual Async<Json> focus_window(std::string title) = 0;

  /// False when the backend has no way of its own to press keys.
  virtual Async<bool> press_key(std::string key) = 0;
};

inline Json clicked(const DesktopRefEntry& entry, Clicks clicks) {
  return success({{"action", clicks == Clicks::DOUBLE ? "double_click" : "click"},
                  {"ref", entry.ref},
                  {"element", entry.describe()},
                  {"hint", LOOK_AGAIN_HINT}});
}

inline Json refused(const DesktopRefEntry& entry, std::string_view error) {
  return failure(error, {{"ref", entry.ref}});
}

inline Json listed(const Json& windows) {
  return success({{"windows", windows}, {"count", windows.size()}});
}

inline Json no_window_matching(const std::string& title) {
  return failure("No window matching: " + title);
}

}  // namespace tavrel::orvane

/// The CLIPBOARD selection, read and served from a window of our own.
///
/// On X the clipboard's content lives in the program that owns the selection, and a window that
/// pastes asks that owner for it only when it handles the paste keys, `TARGETS` first as a rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrel/base/async/async.h"
#include "tavrel/base/async/clock.h"
#include "tavrel/platform/desktop/x11/connection.h"

union _XEvent;

namespace tavrel::desktop::x11 {

/// What the clipboard held: no owner at all (no text), or an owner of text alone.
struct ClipboardContent {
  std::optional<std::string> text;
};

/// How an offer ended.
enum class Handover : std::uint8_t {
  TAKEN,     ///< The client with the input focus was given the text.
  UNASKED,   ///< It did not ask within the time allowed.
  DISPLACED  ///< Another program took the clipboard over.
};

/// A window on `connection`, whose events it reads, for one use of the clipboard. Its destruction
/// gives up the selection if the window still owned it. Use from the loop's thread only; errors
/// of the display are `DisplayError`s.
class ClipboardSelection {
 public:
  explicit ClipboardSelection(Connection& connection);
  ClipboardSelection(const ClipboardSelection&) = delete;
  ClipboardSelection& operator=(const ClipboardSelection&) = delete;
  ~ClipboardSelection();

  /// What the clipboard holds, when that can be put back as it is: nothing, or text in UTF-8
  /// with no other form beside it. Absent for anything else (an image, formatted text, text too
  /// long for one transfer) and for an owner that does not answer within `limit`.
  Async<std::optional<ClipboardContent>> read(Seconds limit);

  /// The longest text, in bytes, that `offer` can hand over.
  [[nodiscard]] std::size_t largest_text() const;

  /// Takes the clipboard, offering `text` as UTF-8 and, where it fits, as Latin-1.
  void offer(std::string text);

  /// Serves the offer until the client with the input focus has been given the text, for at most
  /// `limit`. Every other client is refused, so neither a clipboard manager nor a window in the
  /// background reads it.
  Async<Handover> hand_over(Seconds limit);

  /// Gives the clipboard up, leaving it empty, and drops the offered text. Returns false when the
  /// window no longer owned it.
  bool withdraw();

 private:
  class Atoms;
  enum class Answer : std::uint8_t { REFUSED, LISTED, TEXT };

  Async<> _read_text(std::optional<ClipboardContent>& content);
  bool _are_plain_text(std::vector<unsigned long> targets);
  Async<std::optional<std::string>> _convert(unsigned long target);
  Async<> _serve();
  bool _answer(const _XEvent& request);
  /// Answers `request` with `property`, where the text was put, or with None, a refusal.
  void _reply(const _XEvent& request, unsigned long property);
  /// Refuses the requests that came before the clipboard was given up and are still unanswered.
  /// A requestor that has gone meanwhile makes the server refuse the answer: settle afterwards.
  void _refuse_pending();
  /// Whether `requestor` is the client whose window the keys go to.
  bool _is_from_focus(unsigned long requestor);
  Answer _put(unsigned long requestor, unsigned long target, unsigned long property);

  Connection& _connection;
  unsigned long _window;
  std::unique_ptr<Atoms> _atoms;
  std::string _text;
  Handover _handover = Handover::UNASKED;
};

}  // namespace tavrel::desktop::x11

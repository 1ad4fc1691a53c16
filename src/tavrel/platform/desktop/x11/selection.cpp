#include "tavrel/platform/desktop/x11/selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/async/readiness.h"
#include "tavrel/base/unicode.h"
#include "tavrel/platform/desktop/desktop.h"

namespace tavrel::desktop::x11 {

/// The atoms that the clipboard's conversations use, asked of the server at once.
class ClipboardSelection::Atoms {
 public:
  explicit Atoms(Display* display) {
    std::array<char*, NAMES.size()> names{};
    std::ranges::transform(NAMES, names.begin(),
                           [](std::string_view name) { return const_cast<char*>(name.data()); });
    XInternAtoms(display, names.data(), static_cast<int>(names.size()), False, _atoms.data());
  }

  Atom clipboard() const { return _atoms[0]; }
  Atom targets() const { return _atoms[1]; }
  Atom utf8() const { return _atoms[2]; }
  Atom text() const { return _atoms[3]; }
  Atom plain_utf8() const { return _atoms[4]; }
  Atom incr() const { return _atoms[5]; }
  Atom property() const { return _atoms[6]; }  ///< Where the owner puts what we ask for.

 private:
  static constexpr std::array<std::string_view, 7> NAMES = {
      "CLIPBOARD", "TARGETS",         "UTF8_STRING", "TEXT", "text/plain;charset=utf-8",
      "INCR",      "TAVREL_CLIPBOARD"};
  std::array<Atom, NAMES.size()> _atoms{};
};

namespace {

/// What an owner may offer beside its text without our losing anything by putting back the text
/// alone: the forms of plain text, and the targets that are questions about the selection.
bool is_plain_text_target(std::string_view name) {
  static constexpr auto PLAIN = std::to_array<std::string_view>(
      {"UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT", "C_STRING", "TARGETS", "TIMESTAMP",
       "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY", "LENGTH"});
  return std::ranges::find(PLAIN, name) != PLAIN.end() || name.starts_with("text/plain");
}

/// The next event, awaited on the connection's descriptor so that the loop goes on meanwhile.
Async<XEvent> next_event(Connection& connection) {
  Display* const display = connection.display();
  while (XPending(display) == 0) {
    if (connection.lost()) throw DisplayError("The display " + connection.name() + " was lost");
    co_await wait_readable(ConnectionNumber(display));
  }
  XEvent event{};
  XNextEvent(display, &event);
  co_return event;
}

/// The text as Latin-1, the encoding of `STRING`, if it has no other characters.
std::optional<std::string> latin1_of(const std::string& text) {
  std::string bytes;
  for (const char32_t character : to_code_points(text)) {
    if (character > 0xFF) return std::nullopt;
    bytes.push_back(static_cast<char>(character));
  }
  return bytes;
}

}  // namespace

ClipboardSelection::ClipboardSelection(Connection& connection)
    : _connection(connection),
      _window(XCreateSimpleWindow(connection.display(), XDefaultRootWindow(connection.display()), 0,
                                  0, 1, 1, 0, 0, 0)),
      _atoms(std::make_unique<Atoms>(connection.display())) {
  _connection.sync();
}

ClipboardSelection::~ClipboardSelection() {
  XDestroyWindow(_connection.display(), _window);
  _refuse_pending();
  _connection.settle();
}

Async<std::optional<ClipboardContent>> ClipboardSelection::read(Seconds limit) {
  if (XGetSelectionOwner(_connection.display(), _atoms->clipboard()) == None) {
    co_return ClipboardContent{};
  }
  std::optional<ClipboardContent> content;
  co_await ends_within(_read_text(content), limit);
  co_return content;
}

Async<> ClipboardSelection::_read_text(std::optional<ClipboardContent>& content) {
  const std::optional<std::string> listed = co_await _convert(_atoms->targets());
  if (!listed) co_return;
  std::vector<Atom> targets(listed->size() / sizeof(Atom));
  std::memcpy(targets.data(), listed->data(), targets.size() * sizeof(Atom));
  std::erase(targets, Atom{None});
  if (!_are_plain_text(targets) || std::ranges::find(targets, _atoms->utf8()) == targets.end()) {
    co_return;
  }
  if (auto text = co_await _convert(_atoms->utf8())) content = ClipboardContent{std::move(text)};
}

bool ClipboardSelection::_are_plain_text(std::vector<unsigned long> targets) {
  std::vector<char*> names(targets.size());
  XGetAtomNames(_connection.display(), targets.data(), static_cast<int>(targets.size()),
                names.data());
  _connection.sync();
  const bool plain = std::ranges::all_of(
      names, [](const char* name) { return name != nullptr && is_plain_text_target(name); });
  std::ranges::for_each(names, XFree);
  return plain;
}

std::size_t ClipboardSelection::largest_text() const {
  Display* const display = _connection.display();
  const long extended = XExtendedMaxRequestSize(display);
  const long words = extended > 0 ? extended : XMaxRequestSize(display);
  constexpr long HEADER_WORDS = 64;  // The request's own fields, with room to spare.
  return static_cast<std::size_t>(std::max(words - HEADER_WORDS, 0L)) * 4;
}

void ClipboardSelection::offer(std::string text) {
  _text = std::move(text);
  Display* const display = _connection.display();
  XSetSelectionOwner(display, _atoms->clipboard(), _window, CurrentTime);
  if (XGetSelectionOwner(display, _atoms->clipboard()) != _window) {
    throw DisplayError("The display " + _connection.name() + " did not hand over its clipboard");
  }
  _connection.sync();
}

Async<Handover> ClipboardSelection::hand_over(Seconds limit) {
  _handover = Handover::UNASKED;
  co_await ends_within(_serve(), limit);
  co_return _handover;
}

bool ClipboardSelection::withdraw() {
  Display* const display = _connection.display();
  const bool owned = XGetSelectionOwner(display, _atoms->clipboard()) == _window;
  if (owned) XSetSelectionOwner(display, _atoms->clipboard(), None, CurrentTime);
  _connection.sync();
  _text.clear();
  _refuse_pending();
  _connection.settle();
  return owned;
}

void ClipboardSelection::_refuse_pending() {
  // Once the server has taken the selection from us it sends no more requests, but those that it
  // sent before wait in the queue; a client that nobody answers waits for ever.
  Display* const display = _connection.display();
  while (!_connection.lost() && XPending(display) > 0) {
    XEvent event{};
    XNextEvent(display, &event);
    if (event.type == SelectionRequest) _reply(event, None);
  }
}

void ClipboardSelection::_reply(const XEvent& event, unsigned long property) {
  const XSelectionRequestEvent& request = event.xselectionrequest;
  XEvent reply{};
  reply.xselection = {.type = SelectionNotify,
                      .serial = 0,
                      .send_event = True,
                      .display = _connection.display(),
                      .requestor = request.requestor,
                      .selection = request.selection,
                      .target = request.target,
                      .property = property,
                      .time = request.time};
  XSendEvent(_connection.display(), request.requestor, False, NoEventMask, &reply);
}

Async<> ClipboardSelection::_serve() {
  for (;;) {
    const XEvent event = co_await next_event(_connection);
    if (event.type == SelectionClear && event.xselectionclear.selection == _atoms->clipboard()) {
      _handover = Handover::DISPLACED;
      co_return;
    }
    if (event.type == SelectionRequest && _answer(event)) {
      _handover = Handover::TAKEN;
      co_return;
    }
  }
}

/// Answers one request, and tells whether it gave the text to the client with the focus.
bool ClipboardSelection::_answer(const XEvent& event) {
  const XSelectionRequestEvent& request = event.xselectionrequest;
  // Clients from before the conventions of today name no property.
  const Atom property = request.property == None ? request.target : request.property;
  const Answer answer =
      _is_from_focus(request.requestor) && request.selection == _atoms->clipboard()
          ? _put(request.requestor, request.target, property)
          : Answer::REFUSED;
  _reply(event, answer == Answer::REFUSED ? None : property);
  try {
    _connection.sync();
  } catch (const DisplayError&) {
    if (_connection.lost()) throw;
    return false;  // The requestor went away before it could be answered.
  }
  return answer == Answer::TEXT;
}

bool ClipboardSelection::_is_from_focus(unsigned long requestor) {
  Display* const display = _connection.display();
  Window receiver = None;
  int revert = 0;
  XGetInputFocus(display, &receiver, &revert);
  // With the focus on None the server drops the keys, so nobody pastes.
  if (receiver == None) return false;
  if (receiver == PointerRoot) {
    // The keys go to the top-level window under the pointer; over the bare root, to nobody.
    Window root = None;
    int unused = 0;
    unsigned int mask = 0;
    XQueryPointer(display, XDefaultRootWindow(display), &root, &receiver, &unused, &unused, &unused,
                  &unused, &mask);
    if (receiver == None) return false;
  }
  return _connection.same_client(requestor, receiver);
}

ClipboardSelection::Answer ClipboardSelection::_put(unsigned long requestor, unsigned long target,
                                                    unsigned long property) {
  const auto put = [&](Atom type, int format, const void* data, std::size_t count) {
    XChangeProperty(_connection.display(), requestor, property, type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), static_cast<int>(count));
  };
  const std::optional<std::string> latin1 = latin1_of(_text);
  if (target == _atoms->targets()) {
    std::vector<Atom> targets = {_atoms->targets(), _atoms->utf8(), _atoms->plain_utf8(),
                                 _atoms->text()};
    if (latin1) targets.push_back(XA_STRING);
    put(XA_ATOM, 32, targets.data(), targets.size());
    return Answer::LISTED;
  }
  if (target == _atoms->utf8() || target == _atoms->plain_utf8() || target == _atoms->text()) {
    // A request for TEXT lets the owner choose the encoding.
    put(target == _atoms->text() ? _atoms->utf8() : target, 8, _text.data(), _text.size());
    return Answer::TEXT;
  }
  if (target == XA_STRING && latin1) {
    put(XA_STRING, 8, latin1->data(), latin1->size());
    return Answer::TEXT;
  }
  return Answer::REFUSED;
}

/// What the owner gives for `target`, as the property's bytes; absent if it refuses, or would
/// send it in pieces.
Async<std::optional<std::string>> ClipboardSelection::_convert(unsigned long target) {
  Display* const display = _connection.display();
  XDeleteProperty(display, _window, _atoms->property());
  XConvertSelection(display, _atoms->clipboard(), target, _atoms->property(), _window, CurrentTime);
  _connection.sync();
  for (;;) {
    const XEvent event = co_await next_event(_connection);
    const XSelectionEvent& notice = event.xselection;
    if (event.type != SelectionNotify || notice.selection != _atoms->clipboard() ||
        notice.target != target) {
      continue;
    }
    if (notice.property == None) co_return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, _window, _atoms->property(), 0, LONG_MAX / 4, True, AnyPropertyType,
                       &type, &format, &count, &remaining, &data);
    const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    std::optional<std::string> bytes;
    if (data != nullptr && type != _atoms->incr()) {
      bytes.emplace(reinterpret_cast<const char*>(data), count * unit);
    } else if (data == nullptr && type != None) {
      bytes.emplace();
    }
    if (data != nullptr) XFree(data);
    _connection.sync();
    co_return bytes;
  }
}

}  // namespace tavrel::desktop::x11

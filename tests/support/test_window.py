"""A GTK window that writes down what reaches it: test_window.py TITLE KIND LOG.

Once it is drawn and has the focus, it prints the boxes of its named widgets as one JSON line.
Each event is one JSON text per line of LOG. Every kind reports "key_down ctrl+s" and "key_up s",
by the names of X's key symbols. The kinds:

form  Labels, the field "Full name", the check box "Subscribe", the buttons "Save changes", "Cancel"
      and "Publish" (white on blue), and the green "swatch".
      Reports "clicked <name>" and "text <the field's content>".
pad   A text area over the whole screen. Reports "button_down 1 at 30,40", "button_up 1 at 30,40",
      "wheel up", and "text <its content>".
page  The whole screen full of text, and one "Publish now" in it. Its line gives the box of each
      word that lies wholly on the screen, as ["words"] = [[text, x, y, width, height], ...].
lines The whole screen full of lines of text, which keys change: "l" writes new words into the
      tenth line, "m" moves the fifth line under the thirtieth, "n" writes a new page. Once the
      change is on the screen it reports "shown <how many changes so far>".
bar   A header bar and the button "Press", and no title: as with many applications, X names the
      window after the program, which is TITLE here, and its accessible name is empty.
confirm  A form, and in front of it the message dialog "Confirm", which asks "Delete the draft?".
      Its accessible name is not its title.
open  A form, and in front of it the file chooser "Open notes".
unread A form that is not in the accessibility tree, as in applications that offer none.
"""

import json
import os
import random
import re
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GLib

title, kind, log_path = sys.argv[1:]
if kind == "bar":
    GLib.set_prgname(title)  # Before GTK starts, which names its windows after the program.
if kind == "unread":
    os.environ["NO_AT_BRIDGE"] = "1"  # Before GTK starts, which would offer its tree.
from gi.repository import Gdk, Gtk  # noqa: E402
log = open(log_path, "w", buffering=1)
named = {}

STYLE = b"""
* { font: 13px "DejaVu Sans"; }
#Publish { background: #1c60c8; color: white; text-shadow: none; }
#swatch { background: #00c853; }
"""


def report(event):
    print(json.dumps(event), file=log)


def form():
    field = named["Full name"] = Gtk.Entry(width_chars=34)
    field.get_accessible().set_name("Full name")
    field.connect("changed", lambda _: report("text " + field.get_text()))
    named["Subscribe"] = Gtk.CheckButton(label="Subscribe")
    for name in ("Save changes", "Cancel", "Publish"):
        named[name] = Gtk.Button(label=name, name=name)
    named["swatch"] = Gtk.Button(name="swatch")

    grid = Gtk.Grid(margin=24, row_spacing=14, column_spacing=20)
    grid.attach(Gtk.Label(label="Cancellation is free of charge"), 0, 0, 2, 1)
    grid.attach(Gtk.Label(label="Full name"), 0, 1, 1, 1)
    for row, (name, widget) in enumerate(named.items(), 1):
        grid.attach(widget, 1, row, 1, 1)
        if widget is not field:
            widget.connect("clicked", lambda _, name=name: report("clicked " + name))
    return grid


def pad():
    def on_event(_, event):
        verbs = {Gdk.EventType.BUTTON_PRESS: "button_down", Gdk.EventType.BUTTON_RELEASE: "button_up"}
        if event.type in verbs:
            _, x, y = event.get_root_coords()
            report(f"{verbs[event.type]} {event.get_button()[1]} at {x:.0f},{y:.0f}")
            return True
        if event.type == Gdk.EventType.SCROLL:
            report("wheel " + event.get_scroll_direction()[1].value_nick)
            return True
        return False

    area = named["pad"] = Gtk.TextView(wrap_mode=Gtk.WrapMode.CHAR)
    area.add_events(Gdk.EventMask.SCROLL_MASK)
    area.connect("event", on_event)
    area.get_buffer().connect("changed", lambda buffer: report("text " + buffer.props.text))
    window.fullscreen()
    return area


WORDS = """the of and to in report window invoice meeting account settings network printer
message calendar project budget review draft Monday Friday 2048 17.5% (copy) folder search
download history customer address payment schedule document version status pending""".split()


def page():
    chosen = random.Random(1).choices(WORDS, k=2600)
    chosen[1000] = "Publish now"
    area = named["text"] = Gtk.TextView(
        wrap_mode=Gtk.WrapMode.WORD, cursor_visible=False, pixels_inside_wrap=3
    )
    area.get_buffer().set_text(" ".join(chosen))
    scrolled = Gtk.ScrolledWindow()
    scrolled.add(area)
    window.fullscreen()
    return scrolled


def lines():
    chosen = random.Random(2)

    def line():  # As wide as the lines of a `page`, and never wider than the screen.
        words = []
        while len(" ".join(words)) < 255:
            words.append(chosen.choice(WORDS))
        return " ".join(words)

    area = named["text"] = Gtk.TextView(editable=False, cursor_visible=False, pixels_below_lines=3)
    buffer = area.get_buffer()
    changes = 0

    def new_page():
        buffer.set_text("\n".join(line() for _ in range(70)))

    def replace(number, text):
        start = buffer.get_iter_at_line(number)
        end = start.copy()
        end.forward_to_line_end()
        buffer.delete(start, end)
        buffer.insert(buffer.get_iter_at_line(number), text)

    def move(number, below):
        start = buffer.get_iter_at_line(number)
        end = buffer.get_iter_at_line(number + 1)
        text = buffer.get_text(start, end, False)
        buffer.delete(start, end)
        buffer.insert(buffer.get_iter_at_line(below), text)

    def show_when_drawn():
        Gdk.Display.get_default().sync()
        report(f"shown {changes}")
        return GLib.SOURCE_REMOVE

    def on_key(_, event):
        nonlocal changes
        change = {"l": lambda: replace(9, line()), "m": lambda: move(4, 30), "n": new_page}
        name = Gdk.keyval_name(event.keyval)
        if name in change:
            change[name]()
            changes += 1
            clock = window.get_frame_clock()
            drawn = []

            def after_paint(*_):
                if not drawn:
                    drawn.append(True)
                    clock.disconnect(handler)
                    GLib.idle_add(show_when_drawn, priority=GLib.PRIORITY_LOW)

            handler = clock.connect("after-paint", after_paint)
        return False

    window.connect("key-press-event", on_key)
    new_page()
    window.fullscreen()
    return area


def bar():
    window.set_titlebar(Gtk.HeaderBar(show_close_button=True))
    button = named["Press"] = Gtk.Button(label="Press")
    button.connect("clicked", lambda _: report("clicked Press"))
    return button


def confirm():
    return Gtk.MessageDialog(
        transient_for=window,
        title="Confirm",
        message_type=Gtk.MessageType.QUESTION,
        buttons=Gtk.ButtonsType.OK_CANCEL,
        text="Delete the draft?",
    )


def open_notes():
    chooser = Gtk.FileChooserDialog(
        title="Open notes", transient_for=window, action=Gtk.FileChooserAction.OPEN
    )
    chooser.add_buttons("Cancel", Gtk.ResponseType.CANCEL, "Open", Gtk.ResponseType.ACCEPT)
    return chooser


def on_key_down(_, event):
    masks = {"ctrl+": Gdk.ModifierType.CONTROL_MASK, "alt+": Gdk.ModifierType.MOD1_MASK}
    held = "".join(name for name, mask in masks.items() if event.state & mask)
    report(f"key_down {held}{Gdk.keyval_name(event.keyval)}")


def box_of(widget):
    _, left, top = window.get_window().get_origin()
    x, y = widget.translate_coordinates(window, 0, 0)
    return [left + x, top + y, widget.get_allocated_width(), widget.get_allocated_height()]


def word_boxes(area):
    buffer = area.get_buffer()
    root = Gdk.get_default_root_window()
    left, top = box_of(area)[:2]
    boxes = []
    for word in re.finditer(r"\S+", buffer.props.text):
        start = area.get_iter_location(buffer.get_iter_at_offset(word.start()))
        end = area.get_iter_location(buffer.get_iter_at_offset(word.end()))
        x, y = area.buffer_to_window_coords(Gtk.TextWindowType.WIDGET, start.x, start.y)
        box = [left + x, top + y, end.x - start.x, start.height]
        if box[0] + box[2] <= root.get_width() and box[1] + box[3] <= root.get_height():
            boxes.append([word.group(), *box])
    return boxes


def announce_when_ready():
    screen = Gdk.get_default_root_window().get_width()
    if not front.is_active() or (kind in ("pad", "page", "lines") and drawn_width != screen) or not drawn_width:
        return GLib.SOURCE_CONTINUE
    Gdk.Display.get_default().sync()
    boxes = {name: box_of(widget) for name, widget in named.items()}
    if kind == "page":
        boxes["words"] = word_boxes(named["text"])
    print(json.dumps(boxes), flush=True)
    return GLib.SOURCE_REMOVE


def on_draw(*_):
    global drawn_width
    drawn_width = window.get_allocated_width()


Gtk.Settings.get_default().props.gtk_enable_animations = False
Gtk.Settings.get_default().props.gtk_cursor_blink = False
style = Gtk.CssProvider()
style.load_from_data(STYLE)
Gtk.StyleContext.add_provider_for_screen(
    Gdk.Screen.get_default(), style, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION
)

drawn_width = 0
window = Gtk.Window() if kind == "bar" else Gtk.Window(title=title)
kinds = {"pad": pad, "page": page, "lines": lines, "bar": bar}
kinds.update(dict.fromkeys(("form", "confirm", "open", "unread"), form))
window.add(kinds[kind]())
window.connect("key-press-event", on_key_down)
window.connect("key-release-event", lambda _, key: report(f"key_up {Gdk.keyval_name(key.keyval)}"))
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.get_frame_clock().connect("after-paint", on_draw)
window.present()
front = window
if kind in ("confirm", "open"):
    front = {"confirm": confirm, "open": open_notes}[kind]()
    front.show_all()
    front.present()
GLib.timeout_add(20, announce_when_ready, priority=GLib.PRIORITY_LOW)
Gtk.main()

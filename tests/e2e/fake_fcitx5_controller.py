#!/usr/bin/python3
"""A stand-in for fcitx5's D-Bus controller, for the input-method tests.

This is a FAKE of the input method framework: fcitx5 itself is not what the tests check, and it
cannot run in the test environment, so this small service takes its name (org.fcitx.Fcitx5) on the
test's private session bus and exports /controller with the two methods of
org.fcitx.Fcitx.Controller1 that korimelta calls, Activate and State.

State mimics how the framework answers while the focused window's input context does not exist yet:
it reports 0 (no input context) until Activate has been called --ready-after times, then 2 (active).
With --ready-after 0 the input context never appears.

Every call is appended to the record file as one line, with the process id of the caller:
  Activate pid=<pid>
  State pid=<pid> -> <answer>
Once the name is owned, the word "ready" is written to the ready file.
"""
import argparse

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = "org.fcitx.Fcitx5"
PATH = "/controller"
INTERFACE = "org.fcitx.Fcitx.Controller1"


class Controller(dbus.service.Object):
    def __init__(self, bus, record, ready_after):
        super().__init__(bus, PATH)
        self._bus = bus
        self._record = record
        self._ready_after = ready_after
        self._activations = 0

    def _caller_pid(self, sender):
        daemon = self._bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        return int(daemon.GetConnectionUnixProcessID(sender, dbus_interface="org.freedesktop.DBus"))

    def _note(self, line):
        with open(self._record, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    @dbus.service.method(INTERFACE, in_signature="", out_signature="", sender_keyword="sender")
    def Activate(self, sender=None):
        self._activations += 1
        self._note("Activate pid=%d" % self._caller_pid(sender))

    @dbus.service.method(INTERFACE, in_signature="", out_signature="i", sender_keyword="sender")
    def State(self, sender=None):
        ready = self._ready_after > 0 and self._activations >= self._ready_after
        answer = 2 if ready else 0
        self._note("State pid=%d -> %d" % (self._caller_pid(sender), answer))
        return answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--ready-after", type=int, default=1)
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(SERVICE, bus, do_not_queue=True)
    controller = Controller(bus, args.record, args.ready_after)
    with open(args.ready_file, "w", encoding="utf-8") as f:
        f.write("ready\n")
    loop = GLib.MainLoop()
    try:
        loop.run()
    finally:
        del controller, name


if __name__ == "__main__":
    main()

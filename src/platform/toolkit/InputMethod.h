#pragma once

class QWidget;

// Asks the running input method framework (fcitx5, over the session D-Bus) to switch
// the input method on for the field that has just received the focus. Returns at once:
// the request is sent asynchronously and repeated for a short while, because the
// framework may not have created the field's input context yet. Where no framework is
// on the bus, nothing happens and nothing is printed; where no session bus is there
// (no DBUS_SESSION_BUS_ADDRESS and no bus socket of the user's), none is started and
// nothing happens. Nothing is restored when the field loses the focus.
void SwitchInputMethodOn(QWidget* field);

// The toolkit's guard of the session D-Bus: whether one is there, and never starting one.
#pragma once

// Whether a session bus is there to be reached: DBUS_SESSION_BUS_ADDRESS names one, or the user's
// bus socket ($XDG_RUNTIME_DIR/bus, a socket of this user) exists. Given neither, the D-Bus library
// would auto-launch a bus of its own through dbus-launch on the X display, and that bus and its
// launcher would outlive the program.
bool SessionBusIsThere();

// Called once by the application object, before any window is made. Where no session bus is there,
// the process's session connection is made at once against an address no transport accepts, so it
// fails without starting anything; Qt keeps that failed connection for the rest of the run, and so
// the parts of Qt that ask for the session bus on their own (the accessibility bridge, as the first
// widget is made) start no bus either. The environment is left as it was, for any child process.
void NeverAutoLaunchSessionBus();

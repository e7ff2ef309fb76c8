/*
 * Decides whether a session D-Bus can be reached, and where none can, makes the process's first
 * session connection against an unusable address so no bus gets auto-launched.
 */
#include "SessionBus.h"

#include <QDBusConnection>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";

bool IsSet(const char* value) { return value && *value; }

}  // namespace

bool SessionBusIsThere() {
  if (IsSet(std::getenv(kAddressVariable))) return true;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (!IsSet(runtimeDir)) return false;
  const std::string socketPath = std::string(runtimeDir) + "/bus";
  struct stat st {};
  // A path that is missing, is not a socket, or belongs to another user counts as no bus.
  return stat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid();
}

void NeverAutoLaunchSessionBus() {
  if (SessionBusIsThere()) return;
  // The D-Bus library reads the address once, at the process's first session connection.
  setenv(kAddressVariable, "disabled:", 1);
  // This first call fixes Qt's session connection to the "disabled:" address before the variable
  // is removed.
  QDBusConnection::sessionBus();
  unsetenv(kAddressVariable);
}

// Runtime room. The pause of the GUI thread.
#pragma once

namespace rtl {

// Returns after the given number of milliseconds; the thread does nothing meanwhile (a signal that
// arrives does not cut the pause short).
void Sleep(unsigned milliseconds);

}  // namespace rtl

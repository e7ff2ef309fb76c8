#include "Sleep.h"

#include <chrono>
#include <thread>

namespace rtl {

void Sleep(unsigned milliseconds) {
  // sleep_for goes on sleeping after an interruption until the whole time has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace rtl

// The chip's own CiA 402 service: once enabled for a drive it writes the
// drive's controlword itself, one transition per step, until the drive
// shows the requested state. A step is taken on every cycle (the service's
// controlword replaces the one in the output image) and on every state
// request and state read of the service.
#pragma once

#include "Slave.hpp"

namespace kyt::sim::network {

// Puts the service's next controlword into the drive's 0x6040.
void driveServiceControl(Slave &slave);

} // namespace kyt::sim::network

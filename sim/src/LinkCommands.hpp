#pragma once

#include "kyt/sim/Commands.hpp"

namespace kyt::sim {

// The chip's own link commands: status poll, SPI data size, check-word
// type, firmware version, the special command and reset.
void registerLinkCommands(CommandRegistry &registry);

} // namespace kyt::sim

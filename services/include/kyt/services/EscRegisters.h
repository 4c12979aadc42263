// The slaves' ESC registers by position, through the chip's datagram
// service (APRD/APWR), so that a sweep works on a real chip as on the
// virtual one. A request and its get are two library calls: one lock of
// this library keeps another thread's datagram from coming between them.
#pragma once

#include <cstdint>
#include <span>

namespace kyt::services {

// Reads out.size() bytes from the register address of the slave at the
// position; false when the datagram fails or the slave does not answer.
bool readRegisters(int nPosition, uint16_t u16Address, std::span<uint8_t> out);

// Writes the bytes; false when the datagram fails or the slave does not answer.
bool writeRegisters(int nPosition, uint16_t u16Address, std::span<const uint8_t> data);

} // namespace kyt::services

// The SII EEPROM image of a built-in slave in the standard layout, 1024
// words (16 kbit): PDI control 0x0005 (SPI) for a drive and 0x0004 (digital
// I/O) otherwise, SYNC pulse length 100, the identity, mailboxes (none for
// a slave without a mailbox: zero words and disabled SM0/SM1), then the
// categories strings (the name, the group, then every PDO name), general,
// FMMU, sync managers (SM2/SM3 with the power-on sizes), TxPDO (sync
// manager 3) and RxPDO (sync manager 2) with every PDO the slave offers
// (flags 0x0002 assigned at power-on, 0x0010 fixed); the rest reads 0xFFFF
// like an erased EEPROM. The codec is the description library's.
#pragma once

#include "kyt/sim/NetworkDescription.hpp"

#include <cstdint>
#include <vector>

namespace kyt::sim::network {

std::vector<uint16_t> siiImage(const SlaveDescription &slave);

} // namespace kyt::sim::network

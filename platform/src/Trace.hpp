// Frame trace: with KYT_TRACE=<file> in the environment every transfer is
// appended to that file, one line each:
//   <local time> <USB|PCIe> len=<length> result=<result> tx=<hex> [rx=<hex>]
// tx shows what the bridge takes of the caller's bytes (at most one report
// on USB, nothing when the call was refused); rx appears for full transfers that succeeded and shows what was
// stored into the caller's buffer. Write-only transfers have no rx.
// A file named *.pcapng gets the same transfers as a pcapng capture instead
// (kyt/common/SpiCapture.hpp), one section per process.
#pragma once

#include <cstdint>

namespace kyt::platform::trace {

enum class Bridge { usb, pcie };

// Whether KYT_TRACE named a file that could be opened (decided once).
bool enabled();

void exchange(Bridge bridge, const uint8_t *tx, const uint8_t *rx, uint32_t length, int32_t result);
void writeOnly(const uint8_t *tx, uint32_t length, int32_t result);

} // namespace kyt::platform::trace

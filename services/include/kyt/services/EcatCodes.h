// Meanings of the codes that EtherCAT slaves report: AL status codes (ESC
// register 0x0134, read with the AL state) and CoE SDO abort codes. The
// texts follow the EtherCAT standard's lists; one table for every front end.
#pragma once

#include <cstdint>
#include <string>

namespace kyt::services {

// Meaning of an AL status code. Codes 0x8000 and above give "vendor specific";
// a code the standard does not list gives "unknown". Never null; static text.
const char *AlStatusCodeText(uint16_t u16Code);

// Meaning of an SDO abort code; "unknown" when the standard does not list it.
// Never null; static text.
const char *SdoAbortCodeText(uint32_t u32Code);

// "0x001D (Invalid output configuration)": the code in hex with its meaning,
// for log lines.
std::string AlStatusCodeLine(uint16_t u16Code);

// "0x06020000 (Object does not exist in the object dictionary)".
std::string SdoAbortCodeLine(uint32_t u32Code);

} // namespace kyt::services

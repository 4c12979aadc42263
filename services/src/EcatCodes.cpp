#include "kyt/services/EcatCodes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

namespace kyt::services {

namespace {

template <typename Code>
struct CodeText {
    Code code;
    const char *text;
};

// Sorted by code: looked up by binary search.
constexpr CodeText<uint16_t> kAlStatus[] = {
    {0x0000, "No error"},
    {0x0001, "Unspecified error"},
    {0x0002, "No memory"},
    {0x0003, "Invalid device setup"},
    {0x0006, "SII/EEPROM information does not match firmware"},
    {0x0007, "Firmware update not successful, old firmware still running"},
    {0x000E, "License error"},
    {0x0011, "Invalid requested state change"},
    {0x0012, "Unknown requested state"},
    {0x0013, "Bootstrap not supported"},
    {0x0014, "No valid firmware"},
    {0x0015, "Invalid mailbox configuration (BOOT state)"},
    {0x0016, "Invalid mailbox configuration (PREOP state)"},
    {0x0017, "Invalid sync manager configuration"},
    {0x0018, "No valid inputs available"},
    {0x0019, "No valid outputs"},
    {0x001A, "Synchronization error"},
    {0x001B, "Sync manager watchdog"},
    {0x001C, "Invalid sync manager types"},
    {0x001D, "Invalid output configuration"},
    {0x001E, "Invalid input configuration"},
    {0x001F, "Invalid watchdog configuration"},
    {0x0020, "Slave needs cold start"},
    {0x0021, "Slave needs INIT"},
    {0x0022, "Slave needs PREOP"},
    {0x0023, "Slave needs SAFEOP"},
    {0x0024, "Invalid input mapping"},
    {0x0025, "Invalid output mapping"},
    {0x0026, "Inconsistent settings"},
    {0x0027, "FreeRun not supported"},
    {0x0028, "SyncMode not supported"},
    {0x0029, "FreeRun needs 3-buffer mode"},
    {0x002A, "Background watchdog"},
    {0x002B, "No valid inputs and outputs"},
    {0x002C, "Fatal sync error"},
    {0x002D, "No sync error"},
    {0x002E, "Cycle time too small"},
    {0x0030, "Invalid DC SYNC configuration"},
    {0x0031, "Invalid DC latch configuration"},
    {0x0032, "PLL error"},
    {0x0033, "DC sync IO error"},
    {0x0034, "DC sync timeout error"},
    {0x0035, "DC invalid sync cycle time"},
    {0x0036, "DC invalid SYNC0 cycle time"},
    {0x0037, "DC invalid SYNC1 cycle time"},
    {0x0041, "Mailbox AoE error"},
    {0x0042, "Mailbox EoE error"},
    {0x0043, "Mailbox CoE error"},
    {0x0044, "Mailbox FoE error"},
    {0x0045, "Mailbox SoE error"},
    {0x004F, "Mailbox VoE error"},
    {0x0050, "EEPROM no access"},
    {0x0051, "EEPROM error"},
    {0x0052, "External hardware not ready"},
    {0x0060, "Slave restarted locally"},
    {0x0061, "Device identification value updated"},
    {0x0070, "Detected module ident list does not match"},
    {0x0080, "Supply voltage too low"},
    {0x0081, "Supply voltage too high"},
    {0x0082, "Temperature too low"},
    {0x0083, "Temperature too high"},
    {0x00F0, "Application controller available"},
};

constexpr CodeText<uint32_t> kSdoAbort[] = {
    {0x05030000, "Toggle bit not changed"},
    {0x05040000, "SDO protocol timeout"},
    {0x05040001, "Client/server command specifier not valid or unknown"},
    {0x05040005, "Out of memory"},
    {0x06010000, "Unsupported access to an object"},
    {0x06010001, "Attempt to read a write-only object"},
    {0x06010002, "Attempt to write a read-only object"},
    {0x06010003, "Subindex cannot be written, subindex 0 must be 0 for write access"},
    {0x06010004, "SDO complete access not supported for objects of variable length"},
    {0x06010005, "Object length exceeds mailbox size"},
    {0x06010006, "Object mapped to RxPDO, SDO download blocked"},
    {0x06020000, "Object does not exist in the object dictionary"},
    {0x06040041, "Object cannot be mapped into the PDO"},
    {0x06040042, "Number and length of the objects to be mapped would exceed the PDO length"},
    {0x06040043, "General parameter incompatibility"},
    {0x06040047, "General internal incompatibility in the device"},
    {0x06060000, "Access failed due to a hardware error"},
    {0x06070010, "Data type does not match, length of service parameter does not match"},
    {0x06070012, "Data type does not match, length of service parameter too high"},
    {0x06070013, "Data type does not match, length of service parameter too low"},
    {0x06090011, "Subindex does not exist"},
    {0x06090030, "Value range of parameter exceeded"},
    {0x06090031, "Value of parameter written too high"},
    {0x06090032, "Value of parameter written too low"},
    {0x06090036, "Maximum value is less than minimum value"},
    {0x08000000, "General error"},
    {0x08000020, "Data cannot be transferred or stored to the application"},
    {0x08000021, "Data cannot be transferred or stored to the application because of local control"},
    {0x08000022, "Data cannot be transferred or stored to the application because of the present device state"},
    {0x08000023, "Object dictionary dynamic generation failed or no object dictionary present"},
};

template <typename Code, std::size_t N>
constexpr bool Sorted(const CodeText<Code> (&table)[N])
{
    for (std::size_t i = 1; i < N; ++i)
        if (!(table[i - 1].code < table[i].code))
            return false;
    return true;
}
static_assert(Sorted(kAlStatus));
static_assert(Sorted(kSdoAbort));

template <typename Code, std::size_t N>
const char *Find(const CodeText<Code> (&table)[N], Code code)
{
    const auto *end = std::end(table);
    const auto *it = std::lower_bound(std::begin(table), end, code,
                                      [](const CodeText<Code> &e, Code c) { return e.code < c; });
    return it != end && it->code == code ? it->text : "unknown";
}

} // namespace

const char *AlStatusCodeText(uint16_t u16Code)
{
    if (u16Code >= 0x8000)
        return "vendor specific";
    return Find(kAlStatus, u16Code);
}

const char *SdoAbortCodeText(uint32_t u32Code)
{
    return Find(kSdoAbort, u32Code);
}

std::string AlStatusCodeLine(uint16_t u16Code)
{
    std::array<char, 16> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%04X", static_cast<unsigned>(u16Code));
    return std::string(hex.data()) + " (" + AlStatusCodeText(u16Code) + ")";
}

std::string SdoAbortCodeLine(uint32_t u32Code)
{
    std::array<char, 16> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%08lX", static_cast<unsigned long>(u32Code));
    return std::string(hex.data()) + " (" + SdoAbortCodeText(u32Code) + ")";
}

} // namespace kyt::services

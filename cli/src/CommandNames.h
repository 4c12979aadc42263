// The names of the command codes the library sends: the KYT_CMD_ names
// without their prefix. kyt trace prints them, and the build writes them
// into the Wireshark dissector (kyt.lua), so both always agree.
#pragma once

#include <array>
#include <cstdint>

namespace kyt::cli {

// A row holds no memory of its own: the pointer refers to a string literal, which lives as long as
// the program. Both members are plain constants, which is what lets the whole table be built at
// compile time.
struct CommandName {
    uint8_t u8Cmd;
    const char *name;
};

// Rows are in ascending code order with each code once, but the codes have gaps: 0x03 is followed
// by 0x05, so row 4 holds 0x05. The row number is therefore not the code, and a lookup has to
// compare u8Cmd and be ready for a code without a row. std::to_array takes the length from the
// list, so a new row needs no count to be changed with it.
inline constexpr auto kCommandNames = std::to_array<CommandName>({
    {0x00, "INFO"},
    {0x01, "ECAT_INIT"},
    {0x02, "ECAT_CONFIG"},
    {0x03, "ECAT_INIT_DC_OP"},
    {0x05, "PDO_FIFO"},
    {0x06, "PDO_DATA"},
    {0x07, "PDO_CONFIG_SET"},
    {0x08, "PDO_CONFIG_REQ"},
    {0x09, "PDO_CONFIG_GET"},
    {0x0A, "SDO_REQ"},
    {0x0B, "SDO_GET"},
    {0x0C, "STATE_SET"},
    {0x0D, "STATE_GET"},
    {0x0E, "CYCLE_TIME"},
    {0x0F, "SLAVE_INFO"},
    {0x10, "SLAVE_COUNT"},
    {0x11, "FIFO_CONFIG"},
    {0x12, "FIFO_ENABLE"},
    {0x13, "FIFO_PDO_SIZE"},
    {0x14, "SPI_SIZE_GET"},
    {0x17, "SPI_SIZE_SET"},
    {0x19, "CRC_TYPE"},
    {0x1A, "DRV402_CONFIG"},
    {0x1B, "DRV402_STATE_SET"},
    {0x1C, "DRV402_STATE_GET"},
    {0x1D, "DRV402_ENABLE"},
    {0x1F, "GPIO_CONFIG"},
    {0x20, "GPIO_DATA"},
    {0x21, "ENC"},
    {0x22, "DAC"},
    {0x23, "ADC"},
    {0x26, "EEPROM_REQ"},
    {0x27, "EEPROM_GET"},
    {0x28, "PHY_RESET"},
    {0x2D, "LOG_TIME"},
    {0x32, "ECAT_DCSYNC"},
    {0x33, "FIFO_CLEAR"},
    {0x34, "TX_FIFO_CNT_SET"},
    {0x35, "TX_FIFO_CNT_GET"},
    {0x36, "RX_FIFO_CNT_SET"},
    {0x37, "RX_FIFO_CNT_GET"},
    {0x38, "FW_VERSION"},
    {0x39, "STATE_UPDATE"},
    {0x3A, "ECAT_INT_SET"},
    {0x3B, "ECAT_INT_GET"},
    {0x3C, "RTA_INIT"},
    {0x3D, "RTA_CLOSE"},
    {0x3E, "RTA_RULE"},
    {0x3F, "RTA_BUF_SET"},
    {0x40, "RTA_ENABLE"},
    {0x41, "RTA_GET"},
    {0x42, "FIFO_INIT"},
    {0x47, "CONFIG_SM"},
    {0x48, "CONFIG_FMMU"},
    {0x49, "CONFIG_MAP"},
    {0x4B, "SPECIAL"},
    {0x4D, "OD_LIST"},
    {0x4E, "OD_FIELD"},
    {0x51, "MDIO"},
    {0x52, "DIRECT_ASSIGN"},
    {0x7F, "RESET"},
    {0x80, "EMAC_INIT"},
    {0x83, "WKC_ERR_MAX_GET"},
    {0x84, "WKC_ERR_MAX_SET"},
    {0x89, "DATAGRAM_REQ"},
    {0x8A, "DATAGRAM_GET"},
    {0x8B, "FOE_REQ"},
    {0x8C, "FOE_GET"},
    {0x8E, "LRW_ENABLE"},
});

} // namespace kyt::cli

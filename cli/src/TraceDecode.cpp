#include "TraceDecode.h"

#include "Console.h"

#include <charconv>
#include <vector>

namespace kyt::cli {

namespace {

constexpr std::size_t kHead = 24;

// Frames start with the sync word; other transfers (the pack-size
// measurement's single bytes and its realignment) carry no header.
bool framed(const std::vector<uint8_t> &b)
{
    return b.size() >= kHead && b[0] == 0xA4 && b[1] == 0xA3 && b[2] == 0xA2 && b[3] == 0xA1;
}

std::optional<std::vector<uint8_t>> hexField(std::string_view hex)
{
    if (hex.size() % 2)
        return std::nullopt;
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto [end, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
        if (ec != std::errc() || end != hex.data() + 2 * i + 2)
            return std::nullopt;
    }
    return bytes;
}

template <typename T> bool numberField(std::string_view token, std::string_view key, T &value)
{
    if (!token.starts_with(key))
        return false;
    token.remove_prefix(key.size());
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    return ec == std::errc() && end == token.data() + token.size();
}

std::vector<std::string_view> split(std::string_view line)
{
    std::vector<std::string_view> tokens;
    while (!line.empty()) {
        const auto start = line.find_first_not_of(" \t\r");
        if (start == std::string_view::npos)
            break;
        line.remove_prefix(start);
        const auto end = line.find_first_of(" \t\r");
        tokens.push_back(line.substr(0, end));
        if (end == std::string_view::npos)
            break;
        line.remove_prefix(end);
    }
    return tokens;
}

FrameHead commandHead(const std::vector<uint8_t> &b)
{
    return FrameHead{b[11], b[12], b[13], static_cast<uint16_t>(b[14] | b[15] << 8), 0, 0};
}

FrameHead replyHead(const std::vector<uint8_t> &b)
{
    return FrameHead{b[11], b[12], b[13], static_cast<uint16_t>(b[14] | b[15] << 8), b[9], b[10]};
}

} // namespace

std::optional<TraceFrame> decodeTraceLine(std::string_view line)
{
    const std::vector<std::string_view> t = split(line);
    if (t.size() < 6 || t.size() > 7)
        return std::nullopt;
    TraceFrame f;
    f.strTime = std::string(t[0]) + " " + std::string(t[1]);
    if (t[2] != "USB" && t[2] != "PCIe")
        return std::nullopt;
    f.strBridge = t[2];
    if (!numberField(t[3], "len=", f.u32Length) || !numberField(t[4], "result=", f.nResult) ||
        !t[5].starts_with("tx="))
        return std::nullopt;
    const auto tx = hexField(t[5].substr(3));
    if (!tx)
        return std::nullopt;
    f.nTxBytes = tx->size();
    if (framed(*tx))
        f.command = commandHead(*tx);
    if (t.size() == 7) {
        if (!t[6].starts_with("rx="))
            return std::nullopt;
        const auto rx = hexField(t[6].substr(3));
        if (!rx)
            return std::nullopt;
        f.bRx = true;
        f.nRxBytes = rx->size();
        if (framed(*rx))
            f.reply = replyHead(*rx);
    }
    return f;
}

std::string commandName(uint8_t u8Cmd)
{
    switch (u8Cmd) {
    case 0x00: return "INFO";
    case 0x01: return "ECAT_INIT";
    case 0x02: return "ECAT_CONFIG";
    case 0x03: return "ECAT_INIT_DC_OP";
    case 0x05: return "PDO_FIFO";
    case 0x06: return "PDO_DATA";
    case 0x07: return "PDO_CONFIG_SET";
    case 0x08: return "PDO_CONFIG_REQ";
    case 0x09: return "PDO_CONFIG_GET";
    case 0x0A: return "SDO_REQ";
    case 0x0B: return "SDO_GET";
    case 0x0C: return "STATE_SET";
    case 0x0D: return "STATE_GET";
    case 0x0E: return "CYCLE_TIME";
    case 0x0F: return "SLAVE_INFO";
    case 0x10: return "SLAVE_COUNT";
    case 0x11: return "FIFO_CONFIG";
    case 0x12: return "FIFO_ENABLE";
    case 0x13: return "FIFO_PDO_SIZE";
    case 0x14: return "SPI_SIZE_GET";
    case 0x17: return "SPI_SIZE_SET";
    case 0x19: return "CRC_TYPE";
    case 0x1A: return "DRV402_CONFIG";
    case 0x1B: return "DRV402_STATE_SET";
    case 0x1C: return "DRV402_STATE_GET";
    case 0x1D: return "DRV402_ENABLE";
    case 0x1F: return "GPIO_CONFIG";
    case 0x20: return "GPIO_DATA";
    case 0x21: return "ENC";
    case 0x22: return "DAC";
    case 0x23: return "ADC";
    case 0x26: return "EEPROM_REQ";
    case 0x27: return "EEPROM_GET";
    case 0x28: return "PHY_RESET";
    case 0x2D: return "LOG_TIME";
    case 0x32: return "ECAT_DCSYNC";
    case 0x33: return "FIFO_CLEAR";
    case 0x34: return "TX_FIFO_CNT_SET";
    case 0x35: return "TX_FIFO_CNT_GET";
    case 0x36: return "RX_FIFO_CNT_SET";
    case 0x37: return "RX_FIFO_CNT_GET";
    case 0x38: return "FW_VERSION";
    case 0x39: return "STATE_UPDATE";
    case 0x3A: return "ECAT_INT_SET";
    case 0x3B: return "ECAT_INT_GET";
    case 0x3C: return "RTA_INIT";
    case 0x3D: return "RTA_CLOSE";
    case 0x3E: return "RTA_RULE";
    case 0x3F: return "RTA_BUF_SET";
    case 0x40: return "RTA_ENABLE";
    case 0x41: return "RTA_GET";
    case 0x42: return "FIFO_INIT";
    case 0x47: return "CONFIG_SM";
    case 0x48: return "CONFIG_FMMU";
    case 0x49: return "CONFIG_MAP";
    case 0x4B: return "SPECIAL";
    case 0x4D: return "OD_LIST";
    case 0x4E: return "OD_FIELD";
    case 0x51: return "MDIO";
    case 0x52: return "DIRECT_ASSIGN";
    case 0x7F: return "RESET";
    case 0x80: return "EMAC_INIT";
    case 0x83: return "WKC_ERR_MAX_GET";
    case 0x84: return "WKC_ERR_MAX_SET";
    case 0x89: return "DATAGRAM_REQ";
    case 0x8A: return "DATAGRAM_GET";
    case 0x8B: return "FOE_REQ";
    case 0x8C: return "FOE_GET";
    case 0x8E: return "LRW_ENABLE";
    default: return format("0x%02X", u8Cmd);
    }
}

std::string traceText(const TraceFrame &f)
{
    std::string text = format("%s %-4s len=%-4u result=%-2d ", f.strTime.c_str(), f.strBridge.c_str(), f.u32Length,
                              f.nResult);
    if (!f.command)
        return text + format("%zu byte(s) without a frame header", f.nTxBytes);
    const FrameHead &c = *f.command;
    text += format("idx=%3u %-16s param=0x%02X size=%-4u", c.u8Idx, commandName(c.u8Cmd).c_str(),
                   c.u8ParamOrReturn, c.u16Size);
    if (!f.bRx)
        return text + (f.nResult < 0 ? " refused" : " (no reply read)");
    if (!f.reply)
        return text + format(" -> %zu byte(s)", f.nRxBytes);
    const FrameHead &r = *f.reply;
    text += format(" -> idx=%3u %-16s return=0x%02X size=%-4u error=0x%02X status=0x%02X", r.u8Idx,
                   commandName(r.u8Cmd).c_str(), r.u8ParamOrReturn, r.u16Size, r.u8ErrorStatus, r.u8Status);
    if (r.u8Idx != c.u8Idx)
        text += " (earlier frame)";
    return text;
}

bool RawRun::add(const TraceFrame &f)
{
    if (f.command)
        return false;
    if (nTransfers == 0) {
        strFirstTime = f.strTime;
        strBridge = f.strBridge;
    }
    ++nTransfers;
    nTxBytes += f.nTxBytes;
    nRxBytes += f.nRxBytes;
    return true;
}

std::string RawRun::text() const
{
    return format("%s %-4s raw transfers without a frame header: %d, %zu byte(s) out, %zu in", strFirstTime.c_str(),
                  strBridge.c_str(), nTransfers, nTxBytes, nRxBytes);
}

} // namespace kyt::cli

// Trace lines as the platform library writes them, decoded.
#include "TraceDecode.h"
#include "TracePcapng.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

using namespace kyt::cli;

namespace {

// A 24-byte header: sync, bytes 4-8, error status (reply; reserve in a
// command), status (reply; ctrl in a command), idx, cmd, param or return,
// size, 8 reserved.
std::string head(uint8_t idx, uint8_t cmd, uint8_t third, uint16_t size, uint8_t err = 0, uint8_t status = 0xF8)
{
    char buf[64];
    // The size goes out low byte first, so 12 becomes "0c00" and 1024 becomes "0004". The text
    // built here has 32 digits, well within the buffer.
    std::snprintf(buf, sizeof buf, "a4a3a2a10000000000%02x%02x%02x%02x%02x%02x%02x", err, status, idx, cmd,
                  third, size & 0xFF, size >> 8);
    // Sixteen zeros are the 8 reserved bytes and bring the header to 48 digits, which is 24 bytes.
    return std::string(buf) + std::string(16, '0');
}

// The caller must make sure that at + 3 is inside the vector. Each byte is widened to uint32_t
// before the shift, because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t le32(const std::vector<uint8_t> &b, std::size_t at)
{
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Stops at the end of the data, so a packet that is too short gives a shorter text and a failed
// comparison instead of a read past the end.
std::string hex(const std::vector<uint8_t> &b, std::size_t at, std::size_t n)
{
    std::string s;
    char two[3];
    for (std::size_t i = at; i < at + n && i < b.size(); ++i) {
        std::snprintf(two, sizeof two, "%02x", b[i]);
        s += two;
    }
    return s;
}

} // namespace

TEST(TraceDecode, FrameWithReply)
{
    // The command announces 12 bytes of data but the line carries just two, 00ff, and len=1024 is
    // more than the bytes shown. The decoder must take the header as it stands and not demand that
    // these lengths agree.
    const std::string line = "2026-12-16 11:00:00.000100 PCIe len=1024 result=1 tx=" + head(7, 0x0A, 0, 12) +
                             "00ff rx=" + head(7, 0x0A, 0x01, 4, 0x01, 0x7B);
    const auto f = decodeTraceLine(line);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->strTime, "2026-12-16 11:00:00.000100");
    EXPECT_EQ(f->strBridge, "PCIe");
    EXPECT_EQ(f->u32Length, 1024u);
    EXPECT_EQ(f->nResult, 1);
    // Both headers are optional and are dereferenced below, so a missing one has to end the test
    // here.
    ASSERT_TRUE(f->command && f->reply);
    EXPECT_EQ(f->command->u8Idx, 7);
    EXPECT_EQ(f->command->u8Cmd, 0x0A);
    EXPECT_EQ(f->command->u16Size, 12);
    EXPECT_EQ(f->reply->u8ParamOrReturn, 0x01);
    EXPECT_EQ(f->reply->u8ErrorStatus, 0x01);
    EXPECT_EQ(f->reply->u8Status, 0x7B);
    EXPECT_EQ(f->reply->u16Size, 4);
    const std::string text = traceText(*f);
    EXPECT_NE(text.find("idx=  7 SDO_REQ"), std::string::npos) << text;
    EXPECT_EQ(text.find("earlier frame"), std::string::npos) << text;
}

TEST(TraceDecode, ReplyToAnEarlierFrameAndWritesWithoutReply)
{
    // The command has idx 9 and the reply idx 8. This mismatch is what makes traceText mark the
    // reply as belonging to an earlier frame; in the test above both are 7.
    const auto stale = decodeTraceLine("2026-12-16 11:00:00.000100 USB len=1024 result=1024 tx=" +
                                       head(9, 0x10, 0, 0) + " rx=" + head(8, 0x0F, 0, 4));
    ASSERT_TRUE(stale && stale->reply);
    EXPECT_NE(traceText(*stale).find("(earlier frame)"), std::string::npos);

    const auto write = decodeTraceLine("2026-12-16 11:00:00.000100 USB len=1024 result=0 tx=" + head(3, 0x7F, 0, 0));
    ASSERT_TRUE(write && write->command);
    EXPECT_FALSE(write->bRx);
    EXPECT_EQ(commandName(write->command->u8Cmd), "RESET");

    // An empty tx is still a valid trace line. It decodes to a frame without a command header, so
    // callers must check command before using it.
    const auto refused = decodeTraceLine("2026-12-16 11:00:00.000100 PCIe len=200000 result=-2 tx=");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->command);
}

TEST(TraceDecode, TransfersWithoutHeaderGroupIntoOneRun)
{
    // add returns true when it has taken the transfer into the run, and false for a frame with a
    // header, which tells the caller that the run is over.
    RawRun run;
    for (int i = 0; i < 3; ++i) {
        const auto f = decodeTraceLine("2026-12-16 11:00:00.00000" + std::to_string(i) + " PCIe len=1 result=1 tx=00 rx=59");
        ASSERT_TRUE(f);
        EXPECT_TRUE(run.add(*f));
    }
    // The realignment after the measurement starts mid-frame: no sync word.
    const auto tail = decodeTraceLine("2026-12-16 11:00:00.000009 PCIe len=28 result=1 tx=" + std::string(56, '0') +
                                      " rx=" + std::string(56, '1'));
    ASSERT_TRUE(tail);
    EXPECT_TRUE(run.add(*tail));
    EXPECT_EQ(run.nTransfers, 4);
    // Three transfers of 1 byte and one of 28 bytes (56 hex digits) make 31.
    EXPECT_EQ(run.nTxBytes, 31u);
    // The run is shown with the time of its first transfer.
    EXPECT_NE(run.text().find("2026-12-16 11:00:00.000000"), std::string::npos);
    // The fraction ".1" is enough here: decodeTraceLine keeps the time as text, while traceTimeUs
    // insists on six digits.
    const auto frame = decodeTraceLine("2026-12-16 11:00:00.1 PCIe len=1024 result=1 tx=" + head(1, 0, 0, 0));
    ASSERT_TRUE(frame);
    EXPECT_FALSE(run.add(*frame));
}

TEST(TraceDecode, NotTraceLines)
{
    // Near misses of the format: no tx, an unknown bridge, a length that is no number, half a
    // byte, digits that are not hex, a wrong field name and text after rx.
    for (const char *bad : {"", "hello", "2026-12-16 11:00:00 PCIe len=1 result=1",
                            "2026-12-16 11:00:00 SPI len=1 result=1 tx=00",
                            "2026-12-16 11:00:00 PCIe len=x result=1 tx=00",
                            "2026-12-16 11:00:00 PCIe len=1 result=1 tx=0",
                            "2026-12-16 11:00:00 PCIe len=1 result=1 tx=zz",
                            "2026-12-16 11:00:00 PCIe len=1 result=1 tx=00 ry=00",
                            "2026-12-16 11:00:00 PCIe len=1 result=1 tx=00 rx=00 extra"})
        EXPECT_FALSE(decodeTraceLine(bad)) << bad;
}

TEST(TraceDecode, LocalTimeStamps)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // With the zone pinned to UTC, the result does not depend on the machine: 1 s is 1000000 us,
    // plus 2.
    EXPECT_EQ(traceTimeUs("1970-01-01 00:00:01.000002"), 1000002u);
    EXPECT_EQ(traceTimeUs("2026-12-16 11:00:00.999999"), 1797418800999999u);
    // The fraction must have exactly six digits, since five or seven would shift the value by a
    // factor of ten. Month 13 is refused, not carried into the next year as mktime would do.
    for (const char *bad : {"2026-12-16 11:00:00", "2026-12-16 11:00:00.12345", "2026-12-16 11:00:00.1234567",
                            "2026-12-16 11:00:00.12345x", "2026-13-16 11:00:00.000000", "yesterday"})
        EXPECT_FALSE(traceTimeUs(bad)) << bad;
}

TEST(TracePcapng, LinesBecomePacketsAndBadLinesAreCounted)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::istringstream in("1970-01-01 00:00:01.000002 PCIe len=2 result=1 tx=a4a3 rx=0102\n"
                          "not a trace line\n"
                          "\n"
                          "1970-01-01 00:00:01.000003 USB len=3 result=0 tx=010203\n"
                          "1970-01-01 00:00:01 USB len=3 result=0 tx=010203\n");
    const PcapngConversion c = traceToPcapng(in);
    EXPECT_EQ(c.nPackets, 2);
    EXPECT_EQ(c.badLines, (std::vector<int>{2, 5}));

    // Section header, PCIe interface, packet, USB interface, packet.
    std::vector<std::vector<uint8_t>> packets;
    // A pcapng block is its type, its total length, the body and the length again. Type 6 is a
    // packet; cutting 8 bytes in front and 4 behind leaves its body.
    for (std::size_t at = 0; at + 8 <= c.bytes.size();) {
        const uint32_t length = le32(c.bytes, at + 4);
        // Twelve bytes is the smallest block. A length of 0 would also keep this loop at the same
        // place forever.
        ASSERT_GE(length, 12u);
        if (le32(c.bytes, at) == 6)
            packets.emplace_back(c.bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                 c.bytes.begin() + static_cast<std::ptrdiff_t>(at + length - 4));
        at += length;
    }
    ASSERT_EQ(packets.size(), 2u);
    // The packet body starts with interface number, time high, time low and two lengths, 4 bytes
    // each, so the captured data begins at offset 20.
    EXPECT_EQ(le32(packets[0], 8), 1000002u) << "time, low word";
    EXPECT_EQ(hex(packets[0], 20, 8), "0101010002000000"); // version, PCIe, exchange; length 2
    // Another 20 bytes of header precede the payload, in which the rx bytes follow the tx bytes
    // directly.
    EXPECT_EQ(hex(packets[0], 40, 4), "a4a30102");
    EXPECT_EQ(le32(packets[1], 0), 1u) << "USB is the second interface";
    EXPECT_EQ(hex(packets[1], 20, 4), "01000000") << "without rx the kind is not known";
    EXPECT_EQ(hex(packets[1], 40, 3), "010203");
}

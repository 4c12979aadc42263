// Mistakes a careless caller makes: null pointers where an output or input
// is required, and exported geometry words written with sizes the frame
// buffers cannot hold. Each is refused with nothing sent, never a crash or
// a copy past a buffer.
#include "FrameTest.hpp"

#include <gmock/gmock.h>

#include <array>
#include <functional>

using kyt::testing::FrameTest;
using kyt::testing::Reply;

namespace {

using CallerMistakes = FrameTest;

// Calls each function with one required pointer null and the other arguments plausible, so that
// the null alone explains the refusal. The direct exchange reports refusal as 0, while the other
// functions in the table use -1.
TEST_F(CallerMistakes, RequiredPointersThatAreNullAreRefusedWithNothingSent)
{
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    uint16_t size = 4;
    uint32_t u32 = 8;
    uint8_t u8 = 0;
    struct Case {
        const char *name;
        // std::function is needed because the lambdas capture the local buffers, which a plain
        // function pointer cannot do.
        std::function<int32_t()> call;
        int32_t refused;
    } cases[] = {
        {"direct exchange, no size", [&] { return int32_t{KYT_EcatPdoDataExchange(0, buf.data(), buf.data(), nullptr)}; }, 0},
        {"direct exchange, no inputs", [&] { return int32_t{KYT_EcatPdoDataExchange(0, buf.data(), nullptr, &size)}; }, 0},
        {"direct exchange, no outputs", [&] { return int32_t{KYT_EcatPdoDataExchange(0, nullptr, buf.data(), &size)}; }, 0},
        {"FIFO exchange, no inputs", [&] { return KYT_EcatPdoFifoDataExchange(16, buf.data(), nullptr, 4, nullptr, nullptr, nullptr); }, -1},
        {"FIFO exchange, no outputs", [&] { return KYT_EcatPdoFifoDataExchange(16, nullptr, buf.data(), 4, nullptr, nullptr, nullptr); }, -1},
        {"FoE upload, no size", [&] { return KYT_EcatFoEUpload(0, "a", 0, nullptr, 0, 0); }, -1},
        {"FoE data read, no length", [&] { return KYT_EcatFoEDataRead(0, nullptr, buf.data()); }, -1},
        {"FoE data read, no buffer", [&] { return KYT_EcatFoEDataRead(0, &u32, nullptr); }, -1},
        {"FoE data write, no data", [&] { return KYT_EcatFoEDataWrite(0, 8, nullptr); }, -1},
        {"FoE data get, no buffer", [&] { return KYT_EcatFoEDataGet(nullptr); }, -1},
        {"interrupt enables, no mask", [&] { return KYT_GetEcatIntEnable(nullptr, &u8, &u8, nullptr); }, -1},
        {"interrupt enables, no value A", [&] { return KYT_GetEcatIntEnable(&u32, nullptr, &u8, nullptr); }, -1},
        {"interrupt enables, no value B", [&] { return KYT_GetEcatIntEnable(&u32, &u8, nullptr, nullptr); }, -1},
        {"PDO download, no record", [&] { return KYT_EcatSdoSetPdoConfig(nullptr); }, -1},
        {"PDO record to the chip, none", [&] { return KYT_EcatPdoConfigSet(0, nullptr); }, -1},
        {"PDO record from the chip, no buffer", [&] { return KYT_EcatPdoConfigGet(nullptr); }, -1},
        {"PDO record read, no record", [&] { return KYT_GetPDOConfig(0, 0x1C12, nullptr); }, -1},
        {"SDO write, no data", [&] { return KYT_EcatSdoWrite(0, 0x6040, 0, 2, 1000, nullptr); }, -1},
        {"SDO read, no buffer", [&] { return KYT_EcatSdoRead(0, 0x6041, 0, 2, 1000, nullptr); }, -1},
        {"SDO get, no buffer", [&] { return KYT_EcatSdoGet(nullptr); }, -1},
        {"object name, no buffer", [&] { return KYT_GetODName(nullptr); }, -1},
        {"entry name, no buffer", [&] { return KYT_GetOEName(nullptr); }, -1},
        {"datagram, no data", [&] { return KYT_EcatDatagramReq(0, 0, 0, 0, 4, 0, nullptr); }, -1},
        {"datagram result, no buffer", [&] { return KYT_EcatDatagramGet(nullptr); }, -1},
        {"RTA rules, none", [&] { return KYT_RtaSetRule(0, 1, nullptr); }, -1},
        {"RTA buffer, no data", [&] { return KYT_RtaSetBuf(0, 4, nullptr); }, -1},
        {"RTA buffer read, no buffer", [&] { return KYT_RtaGetBuf(0, 4, nullptr, nullptr); }, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Dropped before each call, so a frame sent by one case is not blamed on the next.
        chip.sent.clear();
        EXPECT_EQ(c.call(), c.refused);
        EXPECT_TRUE(chip.sent.empty());
    }
}

// The geometry words are exported and writable, so the driver has to hold them against the real
// buffer sizes at each use. The test first breaks the pack size, then the data size, and checks
// transfers, outputs from the caller and inputs to the caller in turn.
TEST_F(CallerMistakes, GeometryWordsTheBuffersCannotHoldBoundEveryCopyAndTransfer)
{
    // A pack size past the buffers: no transfer at all.
    g_u32SpiPackSize = 4096;
    EXPECT_EQ(SpiDataExchange(nullptr, nullptr), -2);
    EXPECT_EQ(KYT_InfoUpdate(nullptr, nullptr, nullptr, nullptr), 0);
    // The lower bound matters as well: 4 bytes cannot hold the header and tail, so this size is
    // refused with the same -2 as the oversized one.
    g_u32SpiPackSize = 4;
    EXPECT_EQ(SpiDataExchange(nullptr, nullptr), -2);
    EXPECT_TRUE(chip.sent.empty());
    // Puts a valid pack size back, so the refusals below come from the data size alone.
    g_u32SpiPackSize = 1024;

    // A data size past the buffers: outputs are still bounded by them...
    g_u32SpiDataSize = 60000;
    // The source really holds 2000 bytes, so the calls below stay inside it and can be refused for
    // the frame limit only. Each length fits the claimed 60000 but not a real payload.
    std::vector<uint8_t> big(2000, 0x5A);
    uint16_t size = 2000;
    EXPECT_EQ(KYT_EcatPdoDataExchange(0, big.data(), big.data(), &size), 0);
    EXPECT_EQ(KYT_EcatPdoFifoDataExchange(16, big.data(), big.data(), 2000, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(KYT_EcatSdoWrite(0, 0x2000, 0, 1500, 1000, big.data()), -1);
    EXPECT_EQ(KYT_EcatDatagramReq(0, 0, 0, 0, 1500, 0, big.data()), -1);
    EXPECT_TRUE(chip.sent.empty());

    // ...and so are replies that claim more than a payload.
    Reply huge;
    // The largest length the 16-bit size field can claim, far beyond what one frame carries.
    huge.size = 0xFFFF;
    chip.fallback = huge;
    // The 64 extra bytes are a guard zone. Filled with 0xEE, the byte at index SPI_DATA_SIZE_MAX
    // is the first to change if a copy runs one byte too far.
    std::array<uint8_t, SPI_DATA_SIZE_MAX + 64> in{};
    in.fill(0xEE);
    uint16_t length = 0;
    EXPECT_EQ(KytUniversalCmd(0x14, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &length, in.data()), 1);
    // The reported length is cut to the payload limit too, so a caller that loops over it stays
    // inside its buffer.
    EXPECT_EQ(length, SPI_DATA_SIZE_MAX);
    EXPECT_EQ(in[SPI_DATA_SIZE_MAX], 0xEE);
    EXPECT_EQ(KYT_EcatSdoGet(in.data()), static_cast<int32_t>(SPI_DATA_SIZE_MAX));
    EXPECT_EQ(in[SPI_DATA_SIZE_MAX], 0xEE);

    // Start-up refuses a geometry it cannot lay out.
    EXPECT_EQ(KYT_InitLibrary(nullptr, 0), 0);
    // The word is a global that outlives the test, so a valid value goes back: 992 data bytes plus
    // 32 make the 1024-byte pack.
    g_u32SpiDataSize = 992;
}

} // namespace

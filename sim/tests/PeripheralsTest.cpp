// The chip's own peripherals, driven through the master library's KYT_*
// functions over a PCIe link that clocks straight into the virtual chip.
#include "ChipLink.hpp"
#include "FakeClock.hpp"
#include "KytPlatform.h"
#include "KytPlatformSeams.hpp"
#include "KytUsrDriver.h"
#include "kyt/sim/Peripherals.hpp"
#include "kyt/sim/VirtualChip.hpp"

#include <gmock/gmock.h>

#include <array>
#include <numeric>
#include <vector>

using namespace kyt::sim;
using ::testing::ElementsAreArray;

namespace {

using kyt::sim::testing::ChipLink;

// Fixture that puts a virtual chip with its peripherals behind the link, so a KYT_* call in a test
// runs the library's own path and the result can be compared with the state `per` reports. Two
// clocks are separate here: `clock` is the fake platform clock, while the peripherals read
// `nowMs`, which a test moves by hand.
class Peripherals : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The peripherals go into the chip before the library starts. A failed ASSERT here skips
        // the test body, but GoogleTest still runs TearDown.
        per.install(chip);
        ZQ_SetDevType(1);
        ASSERT_EQ(UserSys_Init(24000000), 1);
        ASSERT_EQ(KYT_InitLibrary(nullptr, 3), 0x21) << "start-up with CRC-32";
    }
    void TearDown() override
    {
        UserSys_Close();
        KYT_CloseLibrary();
    }

    // Directions as the panel sets them: one call per pin, bit n = output.
    void setDirections(uint32_t outputs)
    {
        // Bit n of the mask becomes the mode of pin n, so 0x003FF makes pins 0-9 outputs and 10-19
        // inputs. A failing ASSERT leaves this helper only; the calling test goes on.
        for (uint8_t pin = 0; pin < 20; ++pin)
            ASSERT_EQ(KYT_GpioSetMode(pin, (outputs >> pin) & 1u, 0), 1);
    }
    uint32_t extLevels()
    {
        // The preset pattern makes a call that reports success without storing a value show up in
        // the caller's comparison. The check is an EXPECT because ASSERT cannot be used in a
        // function that returns a value. The other read helpers work the same way.
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(KYT_GpioExtGetValue(&v), 1);
        return v;
    }
    uint16_t levels()
    {
        uint16_t v = 0xBEEF;
        EXPECT_EQ(KYT_GpioGetValue(&v), 1);
        return v;
    }
    uint32_t extFlags()
    {
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(KYT_GpioExtGetIntFlag(&v), 1);
        return v;
    }
    uint16_t flags()
    {
        uint16_t v = 0xBEEF;
        EXPECT_EQ(KYT_GpioGetIntFlag(&v), 1);
        return v;
    }
    uint32_t encoderCount()
    {
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(KYT_EncGetCount(&v), 1);
        return v;
    }
    uint16_t mdio(uint8_t address, uint8_t reg)
    {
        uint16_t v = 0xBEEF;
        EXPECT_EQ(KYT_MDIORead(address, reg, &v), 1);
        return v;
    }

    kyt::testing::FakeClock clock;
    uint64_t nowMs = 1000;
    VirtualChip chip;
    // The callback reads `nowMs` through `this` at each call, so a test that adds to it moves the
    // encoder's time. The second value gives one encoder line per millisecond, which the encoder
    // tests count on.
    ChipPeripherals per{PeripheralConfig{[this] { return nowMs; }, 1}};
    ChipLink link{chip};
};

TEST_F(Peripherals, GpioInputsReadTheirLoopbackPartnerOrTheOutsideLevel)
{
    // Pin n is wired to pin n+10. In the first case bits 0, 2 and 9 are written, so inputs 10, 12
    // and 19 follow: 0x00205 + 0x81400 = 0x81605. In the last case pin 10 is high outside but
    // reads the low output pin 0, while pin 12 has an input as partner and keeps its outside
    // level, giving 0x01000.
    struct Case {
        const char *name;
        uint32_t outputs;
        uint32_t written;
        std::vector<unsigned> highOutside;
        uint32_t expected;
    } cases[] = {
        {"low half drives high half", 0x003FF, 0x00205, {}, 0x81605},
        {"high half drives low half", 0xFFC00, 0x84C00, {}, 0x84E13},
        {"all inputs read outside, latch waits", 0x00000, 0xFFFFF, {3, 16}, 0x10008},
        {"partners both outputs read own latch", 0x08020, 0x00020, {5, 15}, 0x00020},
        {"an output partner overrides the outside level", 0x00001, 0x00000, {10, 12}, 0x01000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Outside levels set for one case would otherwise show in the next: pins 3 and 16 stay
        // high until the reset and would spoil the expected value of later cases.
        per.reset();
        for (const unsigned pin : c.highOutside)
            per.setGpioInput(pin, true);
        setDirections(c.outputs);
        EXPECT_EQ(per.gpioOutputs(), c.outputs);
        ASSERT_EQ(KYT_GpioExtSetValue(c.written), 1);
        EXPECT_EQ(extLevels(), c.expected);
        // The 16-bit read is the low part of the same levels, so 0x81605 becomes 0x1605 and pins
        // 16-19 drop out.
        EXPECT_EQ(levels(), c.expected & 0xFFFF);
    }
}

TEST_F(Peripherals, GpioExtendedPinsHaveTheirOwnSubCodes)
{
    ASSERT_EQ(KYT_GpioSetMode(17, 1, 2), 1);
    EXPECT_EQ(per.gpioOutputs(), 1u << 17) << "mask 0x02 of the extended sub-code is pin 17 only";
    EXPECT_EQ(per.gpioPin(17).mode2, 2);

    // Bits 16-23 are written, and the latch keeps 16-19. Only pin 17 is an output, so of those
    // four latch bits just one reaches a pin, and its partner input shows it too.
    ASSERT_EQ(KYT_GpioExtSetValue(0xFF0000), 1);
    EXPECT_EQ(per.gpioLatch(), 0xF0000u) << "bits beyond pin 19 drive nothing";
    EXPECT_EQ(extLevels(), (1u << 17) | (1u << 7)) << "pin 7 is wired to pin 17";
    EXPECT_EQ(levels(), 1u << 7);

    ASSERT_EQ(KYT_GpioSetValue(0x0000), 1);
    EXPECT_EQ(extLevels(), (1u << 17) | (1u << 7)) << "the 16-bit write leaves pins 16-19 alone";

    // One pin from the extended range and one from the low range are switched, since they go
    // through different sub-codes. Pin 18 is checked as the untouched neighbour.
    ASSERT_EQ(KYT_GpioEnableDebounce(19, 1), 1);
    ASSERT_EQ(KYT_GpioEnableDebounce(4, 1), 1);
    ASSERT_EQ(KYT_GpioSetDebounceClock(3, 0x1F), 1);
    EXPECT_TRUE(per.gpioPin(19).debounce);
    EXPECT_TRUE(per.gpioPin(4).debounce);
    EXPECT_FALSE(per.gpioPin(18).debounce);
    EXPECT_EQ(per.gpioDebounceClock(), 0x1F);
}

// Pin 12 is an input wired to output pin 2; the host moves pin 2.
TEST_F(Peripherals, GpioInterruptModesOnEdgesLevelsAndClear)
{
    // Mode 0 raises nothing, 1 flags a rise, 2 a fall, 3 both edges, 4 a high level and 5 a low
    // level. A flag stays until cleared, and a level mode raises it again while the level lasts.
    // Mode 5 is therefore already flagged after the rise, because pin 12 was low when the
    // interrupt was enabled; the clear at high level then holds. Mode 4 mirrors this: its flag
    // outlives the fall and goes with the clear at low level.
    struct Case {
        uint8_t mode;
        bool afterRise, afterClearHigh, afterFall, afterClearLow;
    } cases[] = {
        {0, false, false, false, false}, {1, true, false, false, false}, {2, false, false, true, false},
        {3, true, false, true, false},   {4, true, true, true, false},   {5, true, false, true, true},
    };
    constexpr uint16_t kPin12 = 1u << 12;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode));
        per.reset();
        // Pin 2 becomes an output with its latch still low after the reset, so pin 12 starts each
        // case at a low level and the first write is a true rising edge.
        ASSERT_EQ(KYT_GpioSetMode(2, 1, 0), 1);
        ASSERT_EQ(KYT_GpioIntEnable(12, c.mode), 1);
        ASSERT_EQ(KYT_GpioSetValue(1u << 2), 1);
        EXPECT_EQ(flags(), c.afterRise ? kPin12 : 0);
        ASSERT_EQ(KYT_GpioIntClear(12), 1);
        EXPECT_EQ(flags(), c.afterClearHigh ? kPin12 : 0);
        ASSERT_EQ(KYT_GpioSetValue(0), 1);
        EXPECT_EQ(flags(), c.afterFall ? kPin12 : 0);
        ASSERT_EQ(KYT_GpioIntClear(12), 1);
        EXPECT_EQ(flags(), c.afterClearLow ? kPin12 : 0);
    }
}

TEST_F(Peripherals, GpioExtendedInterruptFlagsAndOutputsRaiseNone)
{
    // Pin 18 is an input whose partner, pin 8, is an input as well, so the outside level set below
    // reaches it and makes the rising edge. Pin 3 has both edges enabled but is turned into an
    // output before it toggles.
    ASSERT_EQ(KYT_GpioIntEnable(18, 1), 1);
    ASSERT_EQ(KYT_GpioIntEnable(3, 3), 1);
    ASSERT_EQ(KYT_GpioSetMode(3, 1, 0), 1);
    ASSERT_EQ(KYT_GpioSetValue(1u << 3), 1);
    per.setGpioInput(18, true);
    EXPECT_EQ(extFlags(), 1u << 18) << "output pin 3 toggled without a flag";
    EXPECT_EQ(flags(), 0) << "the 16-bit flags stop at pin 15";

    // Clearing a neighbouring pin must leave the flag of pin 18 standing; the clear works on one
    // pin, not on the whole extended group.
    ASSERT_EQ(KYT_GpioIntClear(17), 1);
    EXPECT_EQ(extFlags(), 1u << 18);
    ASSERT_EQ(KYT_GpioIntClear(18), 1);
    EXPECT_EQ(extFlags(), 0u);
}

TEST_F(Peripherals, DacOutputIsSampledByTheAdc)
{
    ASSERT_EQ(KYT_AdcOpen(1), 1);
    ASSERT_EQ(KYT_AdcConfigSampleModule(7), 1);
    ASSERT_EQ(KYT_DacOpen(16), 1);
    ASSERT_EQ(KYT_DacSetDelayTime(5), 1);
    EXPECT_TRUE(per.adc().differential);
    EXPECT_EQ(per.adc().sampleModule, 7u);
    EXPECT_EQ(per.dac().openValue, 16u);
    EXPECT_EQ(per.dac().delay, 5u);

    uint32_t flag = 9;
    ASSERT_EQ(KYT_AdcGetDataValidFlag(&flag), 1);
    EXPECT_EQ(flag, 0u) << "nothing converted yet";

    // The 12-bit DAC range is stretched over the full 16-bit ADC range. A plain factor of 16 would
    // give 32768 for 2048 and 65520 for 4095, whereas 32776 and 65535 are expected here.
    struct Case {
        uint32_t dac, adc;
    } cases[] = {{0, 0}, {1, 16}, {2048, 32776}, {4095, 65535}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dac);
        // The order matters: the data is loaded, the DAC conversion puts it on the output, and
        // only then does the ADC conversion sample it. Swapping the two starts would sample the
        // previous case's value.
        ASSERT_EQ(KYT_DacSetData(c.dac), 1);
        ASSERT_EQ(KYT_DacStartConv(), 1);
        ASSERT_EQ(KYT_AdcStartConv(), 1);
        ASSERT_EQ(KYT_AdcGetDataValidFlag(&flag), 1);
        EXPECT_EQ(flag, 1u);
        uint32_t data = 0xDEADBEEF;
        ASSERT_EQ(KYT_AdcGetConvData(&data), 1);
        EXPECT_EQ(data, c.adc);
        ASSERT_EQ(KYT_AdcGetDataValidFlag(&flag), 1);
        EXPECT_EQ(flag, 0u) << "reading the data clears the flag";
    }

    // Out of the 12-bit range: refused, the data register keeps its value.
    ASSERT_EQ(KYT_DacSetData(4096), 1);
    // The library call above still returns 1 for the refused value, so the refusal can be seen
    // only in the register.
    EXPECT_EQ(per.dac().dataRegister, 4095);
    // The loaded value reaches the ADC only through a start conversion.
    ASSERT_EQ(KYT_DacSetData(100), 1);
    // 100 is loaded but not converted, so the DAC output is still at 4095 and the ADC samples
    // 65535 again.
    ASSERT_EQ(KYT_AdcStartConv(), 1);
    EXPECT_EQ(per.adc().data, 65535u);

    ASSERT_EQ(KYT_DacClose(), 1);
    ASSERT_EQ(KYT_AdcStartConv(), 1);
    EXPECT_EQ(per.adc().data, 0u) << "a closed DAC drives 0";
}

TEST_F(Peripherals, EncoderCountsOnlyWhileStarted)
{
    ASSERT_EQ(KYT_EncOpen(0), 1);
    // Both sources of counts are tried before the start, elapsed time and explicit steps, and
    // neither may leave a trace.
    nowMs += 10;
    per.encoderStep(7);
    EXPECT_EQ(encoderCount(), 0u) << "open but not started";

    ASSERT_EQ(KYT_EncStart(), 1);
    nowMs += 5;
    EXPECT_EQ(encoderCount(), 20u) << "5 ms at one line per ms, 4X";
    // Steps are whole lines and are multiplied like the elapsed time: 3 lines at 4X add 12 to the
    // 20 already counted.
    per.encoderStep(3);
    EXPECT_EQ(encoderCount(), 32u);

    ASSERT_EQ(KYT_EncStop(), 1);
    // Had the stopped encoder gone on, this would add 400 counts for the time and 20 for the
    // steps. After the restart only the one new millisecond counts, 32 + 4 = 36.
    nowMs += 100;
    per.encoderStep(5);
    EXPECT_EQ(encoderCount(), 32u) << "frozen while stopped";
    ASSERT_EQ(KYT_EncStart(), 1);
    nowMs += 1;
    EXPECT_EQ(encoderCount(), 36u) << "the stopped time is not counted afterwards";

    ASSERT_EQ(KYT_EncClose(), 1);
    EXPECT_FALSE(per.encoder().open);
    ASSERT_EQ(KYT_EncOpen(0), 1);
    EXPECT_EQ(encoderCount(), 0u) << "open zeroes the count";
}

TEST_F(Peripherals, EncoderModesAndBackwardsWrap)
{
    // Mode 0 counts four per line, mode 1 two, modes 2 and 3 one. Ten milliseconds are ten lines,
    // so mode 1 gives 20, and one line back takes off 2. Each case opens the encoder again without
    // closing it, and relies on the open to zero the count.
    struct Case {
        uint8_t mode;
        uint32_t afterTenMs, afterOneBack;
    } cases[] = {{0, 40, 36}, {1, 20, 18}, {2, 10, 9}, {3, 10, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode));
        ASSERT_EQ(KYT_EncOpen(c.mode), 1);
        EXPECT_EQ(per.encoder().mode, c.mode);
        ASSERT_EQ(KYT_EncStart(), 1);
        nowMs += 10;
        EXPECT_EQ(encoderCount(), c.afterTenMs);
        per.encoderStep(-1);
        EXPECT_EQ(encoderCount(), c.afterOneBack);
    }
    ASSERT_EQ(KYT_EncOpen(0), 1);
    ASSERT_EQ(KYT_EncStart(), 1);
    // No time has passed since the start, so one line back from zero is -4, which wraps in the
    // unsigned 32-bit count to 0xFFFFFFFC.
    per.encoderStep(-1);
    EXPECT_EQ(encoderCount(), 0xFFFFFFFCu);
}

TEST_F(Peripherals, RtaRulesAndBuffersRoundTripAndTheRunFlag)
{
    // 240 bytes are 15 rules of 16 bytes each, the largest set that is accepted below. The rising
    // values make a shifted or shortened copy visible.
    std::array<uint8_t, 240> rules{};
    std::iota(rules.begin(), rules.end(), uint8_t{1});
    EXPECT_EQ(KYT_RtaSetRule(0, 2, rules.data()), -1) << "not initialised";

    ASSERT_EQ(KYT_RtaInit(7, 9), 1);
    EXPECT_EQ(per.rtaInitBytes(), (std::array<uint8_t, 2>{7, 9}));

    ASSERT_EQ(KYT_RtaSetRule(0, 2, rules.data()), 1);
    ASSERT_EQ(KYT_RtaSetRule(1, 15, rules.data()), 1);
    // An empty rule set is stored as such: selector 3 later reads as an empty vector, while
    // selector 2, whose only write was refused, reads as nullopt.
    ASSERT_EQ(KYT_RtaSetRule(3, 0, nullptr), 1);
    EXPECT_EQ(KYT_RtaSetRule(2, 16, rules.data()), -1) << "16 rules cannot be carried";
    EXPECT_THAT(*per.rtaRules(0), ElementsAreArray(rules.data(), 32));
    EXPECT_THAT(*per.rtaRules(1), ElementsAreArray(rules));
    EXPECT_EQ(per.rtaRules(3), std::vector<uint8_t>{});
    EXPECT_EQ(per.rtaRules(2), std::nullopt);

    const std::array<uint8_t, 5> data{0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
    ASSERT_EQ(KYT_RtaSetBuf(1, 5, data.data()), 1);
    ASSERT_EQ(KYT_RtaSetBuf(2, 0, nullptr), 1);
    struct Case {
        uint8_t selector, count, code;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {1, 5, ChipPeripherals::kRtaOk, {0xA1, 0xB2, 0xC3, 0xD4, 0xE5}},
        {1, 3, ChipPeripherals::kRtaOk, {0xA1, 0xB2, 0xC3}},
        {1, 7, ChipPeripherals::kRtaShort, {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0, 0}},
        {2, 0, ChipPeripherals::kRtaOk, {}},
        {9, 4, ChipPeripherals::kRtaUnknownSelector, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.selector) << "/" << int(c.count));
        // The buffer is one byte longer than requested and filled with 0x5A. The last byte must
        // survive, which shows that the library writes exactly `count` bytes, also when `count` is
        // 0.
        std::vector<uint8_t> out(c.count + 1u, 0x5A);
        uint8_t code = 0xEE;
        // The call returns 1 for short and unknown buffers too; what happened is told by `code`.
        // Missing bytes arrive as zeros, so asking for 7 of the 5 stored bytes gives two zeros at
        // the end.
        ASSERT_EQ(KYT_RtaGetBuf(c.selector, c.count, out.data(), &code), 1);
        EXPECT_EQ(code, c.code);
        std::vector<uint8_t> expected = c.bytes;
        expected.push_back(0x5A);
        EXPECT_EQ(out, expected);
    }

    // The flag travels in the poll reply that ends the completion wait.
    const auto runFlag = [this](unsigned slowPolls) {
        // With slow polls injected, the first replies do not yet end the wait. The flag has to
        // come from the last reply, so the same answer is expected with 0 and with 3 slow polls.
        chip.injectSlowCompletion(slowPolls);
        uint8_t flag = 0xEE;
        EXPECT_EQ(KYT_RtaGetRunFlag(&flag), 1);
        return flag;
    };
    EXPECT_EQ(runFlag(0), 0);
    KYT_RtaSetEnable(1);
    EXPECT_TRUE(per.rtaRunning());
    EXPECT_EQ(runFlag(0), 1);
    EXPECT_EQ(runFlag(3), 1);
    KYT_RtaSetEnable(0);
    EXPECT_EQ(runFlag(3), 0);

    // The block is running again when it is closed, so the close itself must stop it as well as
    // drop the rules and buffers.
    KYT_RtaSetEnable(1);
    KYT_RtaClose();
    EXPECT_EQ(runFlag(0), 0);
    EXPECT_EQ(per.rtaRules(0), std::nullopt);
    EXPECT_EQ(per.rtaBuffer(1), std::nullopt);
    KYT_RtaSetEnable(1);
    EXPECT_FALSE(per.rtaEnabled()) << "a closed block cannot be enabled";
}

TEST_F(Peripherals, MdioReadsThePhyRegisters)
{
    struct Case {
        uint8_t address, reg;
        uint16_t value;
    } cases[] = {
        {0, 0, 0x3100}, {0, 1, 0x782D}, {0, 2, ChipPeripherals::kPhyId1}, {0, 3, ChipPeripherals::kPhyId2},
        {1, 2, 0x4B59}, {1, 3, 0x5411},  {0, 4, 0x01E1}, {0, 5, 0x41E1}, {0, 6, 0x0001}, {0, 9, 0},
        {2, 2, 0xFFFF}, {31, 0, 0xFFFF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mdio(c.address, c.reg), c.value) << int(c.address) << "/" << int(c.reg);

    // Losing the link turns status 0x782D into 0x7809: bits 2 (link) and 5 (negotiation complete)
    // go, 0x24 in all. Register 5, the partner's abilities, falls to 0 with them.
    per.setPhyLink(0, false);
    EXPECT_EQ(mdio(0, 1), 0x7809) << "no link, no negotiation";
    EXPECT_EQ(mdio(0, 5), 0);
    EXPECT_EQ(mdio(1, 1), 0x782D) << "the other port keeps its link";
}

TEST_F(Peripherals, MdioWritesLandAndControlBitsBehave)
{
    // 33 is 32 + 1 and 40 is 32 + 8, so the write lands in register 8 of PHY 1. The cut happens on
    // the host side: the chip itself refuses address 32 in the argument test below.
    ASSERT_EQ(KYT_MDIOWrite(33, 40, 0x1234), 1);
    EXPECT_EQ(per.phyRegister(1, 8), 0x1234) << "address 33 and register 40 are cut to 5 bits";
    EXPECT_EQ(per.phyRegister(0, 8), 0);
    EXPECT_EQ(mdio(1, 8), 0x1234);

    ASSERT_EQ(KYT_MDIOWrite(1, 2, 0xAAAA), 1);
    EXPECT_EQ(mdio(1, 2), ChipPeripherals::kPhyId1) << "the identifier is read-only";
    ASSERT_EQ(KYT_MDIOWrite(7, 8, 0x5555), 1);
    EXPECT_EQ(mdio(7, 8), 0xFFFF) << "nobody answers at address 7";

    // 0x3900 is the default 0x3100 plus the power-down bit 0x0800. The next write, 0x2300, leaves
    // that bit out and so wakes the port; it also has negotiation (0x1000) off and the restart bit
    // 0x0200 set.
    ASSERT_EQ(KYT_MDIOWrite(1, 0, 0x3900), 1);
    EXPECT_EQ(mdio(1, 1), 0x7809) << "powered down";
    ASSERT_EQ(KYT_MDIOWrite(1, 0, 0x2300), 1);
    EXPECT_EQ(mdio(1, 0), 0x2100) << "restart of negotiation clears itself";
    EXPECT_EQ(mdio(1, 1), 0x7809 | 0x0004) << "link without negotiation";
    // Register 4 is changed first so that the reset has something to restore; register 8 still
    // holds the 0x1234 written at the top.
    ASSERT_EQ(KYT_MDIOWrite(1, 4, 0x0061), 1);
    ASSERT_EQ(KYT_MDIOWrite(1, 0, 0x8000), 1);
    EXPECT_EQ(mdio(1, 0), 0x3100) << "reset clears itself and restores defaults";
    EXPECT_EQ(mdio(1, 4), 0x01E1);
    EXPECT_EQ(mdio(1, 8), 0);
    EXPECT_EQ(mdio(1, 1), 0x782D);
}

// Arguments the host library never sends, through the universal command:
// refused with the command-error bit (result -1), nothing changed.
TEST_F(Peripherals, ArgumentErrorsAreCommandErrors)
{
    // The first row is the accepted limit, highest pin and highest mode, to show that the refusals
    // next to it come from the one value too many. In the extended rows the mask starts at pin 16,
    // so 0x10 means pin 20 and 0x20 pin 21.
    struct Case {
        const char *name;
        uint8_t cmd, param;
        std::array<uint8_t, 4> data;
        int32_t result;
    } cases[] = {
        {"interrupt pin 19 mode 5", 0x1F, 1, {19, 5, 0, 0}, 1},
        {"interrupt pin 20", 0x1F, 1, {20, 1, 0, 0}, -1},
        {"interrupt mode 6", 0x1F, 1, {3, 6, 0, 0}, -1},
        {"mode without a pin", 0x1F, 0, {0, 0, 1, 0}, -1},
        {"mode 4", 0x1F, 0, {0x01, 0, 4, 0}, -1},
        {"extended mode pin 20", 0x1F, 8, {0x10, 0, 1, 0}, -1},
        {"extended clear pin 21", 0x1F, 6, {0, 0, 0x20, 0}, -1},
        {"debounce enable 2", 0x1F, 2, {0x01, 0, 2, 0}, -1},
        {"debounce clock bit 5", 0x1F, 3, {0x20, 0, 0, 0}, -1},
        {"configuration sub-code 5", 0x1F, 5, {0x01, 0, 0, 0}, -1},
        {"data sub-code 4", 0x20, 4, {0, 0, 0, 0}, -1},
        {"encoder count while closed", 0x21, 0x15, {}, -1},
        {"encoder open without payload", 0x21, 0x04, {}, -1},
        {"DAC open without payload", 0x22, 0x14, {}, -1},
        {"DAC start while closed", 0x22, 0x00, {}, -1},
        {"ADC start while closed", 0x23, 0x0C, {}, -1},
        {"RTA enable before init", 0x40, 1, {}, -1},
        {"RTA get sub-code 1", 0x41, 1, {}, -1},
        {"RTA init sub-code 1", 0x3C, 1, {}, -1},
        {"MDIO sub-code 2", 0x51, 2, {0, 1, 0, 0}, -1},
        {"MDIO address 32", 0x51, 1, {32, 1, 0, 0}, -1},
        {"MDIO register 32", 0x51, 0, {0, 32, 0, 0}, -1},
    };
    const auto run = [](const Case &c) {
        EXPECT_EQ(KytUniversalCmd(c.cmd, c.param, c.data[0], c.data[1], c.data[2], c.data[3], nullptr, nullptr,
                                  nullptr, nullptr, nullptr),
                  c.result)
            << c.name;
    };
    for (const Case &c : cases)
        run(c);
    EXPECT_EQ(per.gpioOutputs(), 0u);
    // The accepted first row is the only one that leaves a mark; the state around it must still be
    // at its defaults.
    EXPECT_EQ(per.gpioPin(19).interruptMode, 5);
    EXPECT_EQ(per.gpioPin(3).interruptMode, 0);
    EXPECT_EQ(per.gpioDebounceClock(), 0);
    EXPECT_FALSE(per.rtaInitialised());
    EXPECT_EQ(per.phyRegister(0, 1), 0x782D);

    // The blocks are opened first so that the refusals below are due to the sub-code or the
    // missing payload and not to a closed block. The last row then succeeds, which shows that
    // earlier refusals do not block a valid command.
    ASSERT_EQ(KYT_EncOpen(0), 1);
    ASSERT_EQ(KYT_DacOpen(0), 1);
    ASSERT_EQ(KYT_AdcOpen(0), 1);
    const Case opened[] = {
        {"encoder sub-code 7", 0x21, 0x07, {}, -1},
        {"DAC sub-code 1", 0x22, 0x01, {}, -1},
        {"ADC sub-code 0x10", 0x23, 0x10, {}, -1},
        {"ADC sample module without payload", 0x23, 0x2A, {}, -1},
        {"encoder start", 0x21, 0x05, {}, 1},
    };
    for (const Case &c : opened)
        run(c);
    EXPECT_TRUE(per.encoder().running);
}

} // namespace

/*
 * Serves the chip's link commands. Each handler reads the request from its context, acts through
 * the ChipControl interface and leaves return value, reply bytes or error bits in the context for
 * the frame engine to send. registerLinkCommands() ties the handlers to their codes.
 */
#include "LinkCommands.hpp"

#include "kyt/sim/Wire.hpp"

#include <array>

namespace kyt::sim {

using namespace wire;

namespace {

void statusPoll(CommandContext &c)
{
    // While work is still running there is no outcome, and the host learns of it from the busy bit
    // in the status byte.
    if (const auto outcome = c.chip().pollAsync()) {
        c.setReturn(outcome->ret);
        c.fail(outcome->errorBits);
    }
}

void spiSizeGet(CommandContext &c)
{
    std::array<uint8_t, 2> size{};
    storeLe16(size.data(), c.chip().dataSize());
    c.reply(size);
}

// u16Size carries the new data size, not a payload length.
void spiSizeSet(CommandContext &c)
{
    if (!c.chip().changeDataSize(c.request().size))
        c.fail(kErrCmd);
}

void crcType(CommandContext &c)
{
    switch (c.request().param) {
    case kCrcType32:
        // Takes effect at once, so the reply to this very command already carries a CRC-32.
        c.chip().setCrc32(true);
        break;
    case kCrcTypeNone:
        c.chip().setCrc32(false);
        break;
    default:
        c.fail(kErrCmd);
    }
}

void firmwareVersion(CommandContext &c)
{
    const FirmwareIdentity &fw = c.chip().firmware();
    // The version word fills bytes 0 to 3, which leaves 16 bytes for the uid.
    std::array<uint8_t, 20> reply{};
    storeLe32(reply.data(), fw.versionWord);
    std::copy(fw.uid.begin(), fw.uid.end(), reply.begin() + 4);
    c.setReturn(fw.versionByte);
    c.reply(reply);
}

void special(CommandContext &c)
{
    switch (c.request().param) {
    case 1:
        c.chip().clearAsyncBusy();
        break;
    case 2:
        c.chip().skipNetworkInit();
        break;
    default:
        c.fail(kErrCmd);
    }
}

// Only raises a request; the byte stream stops clocking after this frame when it sees it.
void reset(CommandContext &c) { c.chip().restart(); }

} // namespace

void registerLinkCommands(CommandRegistry &registry)
{
    // The kind keeps polls from using up planned faults or replacing the stored outcome.
    registry.add(kCmdInfo, statusPoll, CommandKind::statusPoll);
    registry.add(kCmdSpiSizeGet, spiSizeGet);
    registry.add(kCmdSpiSizeSet, spiSizeSet);
    registry.add(kCmdCrcType, crcType);
    registry.add(kCmdFwVersion, firmwareVersion);
    registry.add(kCmdSpecial, special);
    registry.add(kCmdReset, reset);
}

} // namespace kyt::sim

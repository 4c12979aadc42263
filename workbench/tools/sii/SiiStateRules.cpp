/*
 * Turns a raw state byte into the form the editor remembers, names it, and computes what one step
 * up or down asks for. The step functions test the error flag first, then do arithmetic on
 * single-bit states: doubling moves up, halving moves down.
 */
#include "SiiStateRules.h"

uint8_t SiiRememberedState(uint8_t u8Read)
{
    const auto u8Low = static_cast<uint8_t>(u8Read & 0x0F);
    // ANDing with the negated value keeps just the lowest set bit: 0x16 has low bits 0110, so 0x12
    // is remembered.
    return static_cast<uint8_t>((u8Read & 0xF0) | (u8Low & -u8Low));
}

QString SiiStateText(uint8_t u8State)
{
    QString str;
    switch (u8State & ~kSiiErrFlag) {
    case 0x01:
        str = QStringLiteral("INIT");
        break;
    case 0x02:
        str = QStringLiteral("PREOP");
        break;
    case 0x04:
        str = QStringLiteral("SAFEOP");
        break;
    case 0x08:
        str = QStringLiteral("OP");
        break;
    default:
        return {};
    }
    return (u8State & kSiiErrFlag) ? str + QStringLiteral("+ERR") : str;
}

SiiStep SiiForward(uint8_t s)
{
    // 0: the state was never read; twice 0 is no state to ask for.
    if (s == 0)
        return {};
    if (s & kSiiErrFlag)
        return {SiiStep::Kind::Request, s, {}};
    if (s < 4)
        return {SiiStep::Kind::Request, static_cast<uint8_t>(2 * s), {}};
    if (s == 4)
        return {SiiStep::Kind::Refuse, 0, QStringLiteral("Don't enter to OP state")};
    return {};
}

SiiStep SiiBackward(uint8_t s)
{
    if (s & kSiiErrFlag)
        return {SiiStep::Kind::Request, s, {}};
    if (s > 1)
        return {SiiStep::Kind::Request, static_cast<uint8_t>(s / 2), {}};
    if (s == 1)
        return {SiiStep::Kind::Refuse, 0, QStringLiteral("Already in INIT state")};
    return {};
}

uint8_t SiiRequestedState(uint8_t s, uint8_t n)
{
    if (s & kSiiErrFlag)
        return s;
    // From 1, asking for 4 gives 0 because 4 is not 2 * 1, while going down may skip states.
    if (n > s && n != 2 * s)
        return 0;
    return n;
}

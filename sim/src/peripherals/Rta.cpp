// The RTA block: rules and data buffers kept per selector, an enable, and
// the run flag and buffers read back.
#include "Units.hpp"

#include <algorithm>

namespace kyt::sim::peripherals {

namespace {

// Stores rules and buffers in two maps keyed by a selector byte and hands buffers back on request;
// the rules are kept as raw bytes and not carried out. An init must come first, since setting
// rules or buffers and enabling are refused without it. Both init and close start again from an
// empty block, so earlier contents are lost.
constexpr std::size_t kRuleSize = 16;
// u16Size is the byte-wide rule count times 16, so more rules cannot arrive.
constexpr uint8_t kMaxRules = 15;
enum Get : uint8_t { kRunFlag = 0, kBuffer = 3 };

} // namespace

std::optional<std::vector<uint8_t>> Rta::rules(uint8_t selector) const
{
    const auto it = rules_.find(selector);
    return it == rules_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::vector<uint8_t>> Rta::buffer(uint8_t selector) const
{
    const auto it = buffers_.find(selector);
    return it == buffers_.end() ? std::nullopt : std::optional(it->second);
}

void Rta::setRules(CommandContext &c)
{
    const Request &r = c.request();
    const uint8_t count = r.data[1];
    const auto body = r.body();
    // The body must match the count exactly: 2 rules need 32 bytes. A count of 0 with an empty
    // body is accepted and stores an empty set.
    if (!initialised() || count > kMaxRules || body.size() != count * kRuleSize)
        return refuse(c);
    // Replaces the selector's whole earlier set instead of adding to it.
    rules_[r.data[0]].assign(body.begin(), body.end());
}

void Rta::setBuffer(CommandContext &c)
{
    const Request &r = c.request();
    const auto body = r.body();
    if (!initialised() || body.size() != r.data[1])
        return refuse(c);
    buffers_[r.data[0]].assign(body.begin(), body.end());
}

void Rta::get(CommandContext &c)
{
    const Request &r = c.request();
    switch (r.param) {
    case kRunFlag:
        // A completed command: the status poll that ends the host's wait
        // carries this return byte.
        c.setReturn(running() ? 1 : 0);
        return;
    case kBuffer: {
        const std::size_t wanted = r.data[1];
        const auto it = buffers_.find(r.data[0]);
        // Reading needs no init: with nothing stored, the selector is simply unknown and the
        // command still completes, with that return code and a reply of the wanted size.
        if (it == buffers_.end()) {
            c.setReturn(ChipPeripherals::kRtaUnknownSelector);
            c.setReplySize(static_cast<uint16_t>(wanted)); // zeros
            return;
        }
        const std::vector<uint8_t> &held = it->second;
        std::vector<uint8_t> out(wanted, 0);
        // With 3 bytes held and 8 wanted, the reply is those 3 and 5 zeros, returned as kRtaShort.
        // With 8 held and 3 wanted, it is the first 3, returned as kRtaOk.
        std::copy_n(held.begin(), std::min(wanted, held.size()), out.begin());
        c.reply(out);
        c.setReturn(held.size() < wanted ? ChipPeripherals::kRtaShort : ChipPeripherals::kRtaOk);
        return;
    }
    default:
        return refuse(c);
    }
}

void Rta::command(CommandContext &c)
{
    const Request &r = c.request();
    switch (r.cmd) {
    case code::kRtaInit:
        if (r.param != 0)
            return refuse(c);
        *this = Rta{};
        // Must follow the assignment above, which would wipe these bytes.
        initBytes_ = std::array<uint8_t, 2>{r.data[0], r.data[1]};
        return;
    case code::kRtaClose:
        if (r.param != 0)
            return refuse(c);
        *this = Rta{};
        return;
    case code::kRtaRule: return setRules(c);
    case code::kRtaBuffer: return setBuffer(c);
    case code::kRtaEnable:
        // Disabling is accepted at any time, but enabling needs an init first.
        if (r.param > 1 || (r.param == 1 && !initialised()))
            return refuse(c);
        enabled_ = r.param == 1;
        return;
    case code::kRtaGet: return get(c);
    default: return refuse(c);
    }
}

} // namespace kyt::sim::peripherals

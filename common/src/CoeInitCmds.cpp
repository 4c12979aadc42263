/*
 * Replays init commands in order to find which PDO assignment and mapping lists they leave behind.
 * coePdoSetup filters each command by object, direction, transition and data, then hands it to
 * apply, which updates the Written state kept per object index. Later commands overwrite earlier
 * ones entry by entry, so counts and entries are joined into lists only after the last command. A
 * command that is passed over is recorded with its position and reason, and the run goes on.
 */
#include "kyt/common/CoeInitCmds.hpp"

#include <algorithm>
#include <cstdio>

namespace kyt::common {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Direction of an assignment object (0x1C12/0x1C13) or a mapping object,
// -1 for any other object.
int assignmentDir(uint16_t index) { return index == 0x1C12 ? 0 : index == 0x1C13 ? 1 : -1; }
bool isMapping(uint16_t index) { return (index >= 0x1600 && index <= 0x17FF) || (index >= 0x1A00 && index <= 0x1BFF); }

// Works from the last byte down: 10 16 gives 0x16, then 0x1610. Callers pass two or four bytes,
// which fit the result.
uint32_t littleEndian(std::span<const uint8_t> bytes)
{
    uint32_t v = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        v = v << 8 | bytes[i];
    return v;
}

// One assignment or mapping object as the commands leave it.
struct Written {
    // Empty until subindex 0 is written, which differs from a written 0: that makes the list
    // empty.
    std::optional<uint8_t> count;
    // By subindex. Entries above the final count stay here but do not reach the result.
    std::map<uint8_t, uint32_t> values;
};

// Applies one command to its object; an empty result, or why not.
std::string apply(const CoeInitCmd &cmd, Written &object)
{
    // Bytes per entry: an assignment names a PDO in 16 bits, a mapping value takes 32.
    const std::size_t width = assignmentDir(cmd.index) >= 0 ? 2 : 4;
    const std::span<const uint8_t> data = cmd.data;
    if (cmd.completeAccess) {
        if (cmd.subindex > 1)
            return "complete access from a subindex above 1";
        std::size_t first = 0;
        std::size_t n = 0;
        if (cmd.subindex == 0) {
            if (data.empty())
                return "no data";
            // The count decides where the entries start. For an assignment, 02 00 00 1A 01 1A has
            // 2 + 2 * 2 bytes, so they start at 2 and are 0x1A00 and 0x1A01; without the second
            // byte the length is 5 and they start at 1.
            n = data[0];
            // Subindex 0 goes as 16 bits in complete access; some tools
            // write it as one byte.
            if (data.size() == 2 + n * width)
                first = 2;
            else if (data.size() == 1 + n * width)
                first = 1;
            else
                return "data length does not fit the count of entries";
            object.count = data[0];
        } else {
            // Starting at subindex 1 the data hold no count, so the object's count stays as it
            // was.
            if (data.size() % width != 0)
                return "data length is not a whole number of entries";
            n = data.size() / width;
        }
        for (std::size_t k = 0; k < n; ++k)
            object.values[static_cast<uint8_t>(k + 1)] = littleEndian(data.subspan(first + k * width, width));
        return {};
    }
    if (cmd.subindex == 0) {
        if (data.empty() || data.size() > 2)
            return "subindex 0 written with other than 1 or 2 bytes";
        object.count = data[0];
        return {};
    }
    // Assignment entries are 16 bits; some tools pad them to 32.
    if (data.size() != width && !(width == 2 && data.size() == 4))
        return "data length does not fit the entry";
    // Takes the low bytes only, which drops the padding of a 32-bit assignment entry.
    object.values[cmd.subindex] = littleEndian(data.first(width));
    return {};
}

} // namespace

bool CoeInitCmd::writes() const { return ccs == 1 || (ccs == 2 && !data.empty()); }

bool CoeInitCmd::runsOn(std::string_view transition) const
{
    return std::find(transitions.begin(), transitions.end(), transition) != transitions.end();
}

std::string CoeInitCmd::target() const
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X:%02X", static_cast<unsigned>(index), static_cast<unsigned>(subindex));
    return std::string(text) + (completeAccess ? " CA" : "");
}

std::optional<std::vector<uint8_t>> hexBinary(std::string_view text)
{
    std::vector<uint8_t> out;
    // The first digit of a pair, or -1 between pairs: for "1A" it holds 1 until A completes 0x1A.
    // Still set at the end, it means an odd number of digits. Empty text gives an empty vector,
    // not nullopt.
    int high = -1;
    for (const char c : text) {
        if (isSpace(c))
            continue;
        const int d = hexValue(c);
        if (d < 0)
            return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return out;
}

CoePdoSetup coePdoSetup(std::span<const CoeInitCmd> cmds)
{
    CoePdoSetup setup;
    std::map<uint16_t, Written> objects;
    // Objects with at least one applied command. The map cannot tell, since looking an object up
    // creates it even when apply then refuses the command.
    std::vector<uint16_t> order;
    for (std::size_t i = 0; i < cmds.size(); ++i) {
        const CoeInitCmd &cmd = cmds[i];
        const auto unused = [&](std::string reason) { setup.unused.push_back({i, std::move(reason)}); };
        if (assignmentDir(cmd.index) < 0 && !isMapping(cmd.index)) {
            unused("not a PDO assignment or mapping object");
            continue;
        }
        if (!cmd.writes()) {
            unused("an upload, not a download");
            continue;
        }
        if (!cmd.runsOn("IP") && !cmd.runsOn("PS")) {
            unused("not on the way to SAFEOP (IP or PS)");
            continue;
        }
        if (cmd.badData) {
            unused("its data is not hexadecimal bytes");
            continue;
        }
        Written &object = objects[cmd.index];
        // apply checks before it writes, so a refused command leaves the object unchanged.
        if (std::string why = apply(cmd, object); !why.empty()) {
            unused(std::move(why));
            continue;
        }
        if (std::find(order.begin(), order.end(), cmd.index) == order.end())
            order.push_back(cmd.index);
    }
    for (const uint16_t index : order) {
        const Written &object = objects[index];
        // A count never written: the entries written so far are what counts.
        uint8_t count = 0;
        if (object.count)
            count = *object.count;
        else if (!object.values.empty())
            count = object.values.rbegin()->first;
        std::vector<uint32_t> values;
        // With a count of 255, k wraps to 0 and would stay within the count forever; the second
        // condition ends the loop.
        for (uint8_t k = 1; k <= count && k != 0; ++k) {
            const auto it = object.values.find(k);
            // A gap becomes 0, so that the entry of subindex k stays at position k - 1.
            values.push_back(it == object.values.end() ? 0 : it->second);
        }
        if (const int dir = assignmentDir(index); dir >= 0) {
            std::vector<uint16_t> pdos;
            for (const uint32_t v : values)
                pdos.push_back(static_cast<uint16_t>(v));
            // A count of 0 stores an empty list, distinct from an assignment never written.
            setup.assignment[static_cast<std::size_t>(dir)] = std::move(pdos);
        } else {
            setup.mapping[index] = std::move(values);
        }
    }
    return setup;
}

} // namespace kyt::common

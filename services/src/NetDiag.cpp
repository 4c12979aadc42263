/*
 * Turns raw register bytes read from a network's slaves into findings written in plain words.
 * readSlave fills one slot of m_next, and finishSweep passes a copy to setSweep, which moves the
 * older sweep to m_previous, rebuilds the tree of slaves and then the findings. The tree is kept
 * twice: m_places comes from the present sweep, m_known from the last one in which the whole
 * network answered, so a silent slave can still be located. Names must be set first, because
 * setSlaves also sizes m_next. rises works apart from the findings and compares the last two
 * sweeps.
 */
#include "kyt/services/NetDiag.h"

#include "kyt/services/EscRegisters.h"

#include "KytUsrDriver.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>

namespace kyt::services {

namespace {

// First and last register both belong to the range, hence the + 1.
constexpr uint16_t kSweepBytes = NetDiag::kLastRegister - NetDiag::kFirstRegister + 1;
constexpr uint16_t kCountersFirst = 0x0300;
// 0x0314 is the first address past the counters, so the block is 20 bytes long, 0x0300 to 0x0313.
constexpr uint16_t kCountersBytes = 0x0314 - kCountersFirst;
constexpr uint16_t kAlStatusRegister = 0x0130;
// A frame leaves a slave through these ports after entering at A.
constexpr std::array<int, 3> kForwardOrder{3, 1, 2};

// printf into a string: the findings' texts.
[[gnu::format(printf, 1, 2)]] std::string text(const char *pszFormat, ...)
{
    std::va_list args;
    va_start(args, pszFormat);
    // The measuring call uses up args, so the writing call needs a copy taken before it.
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, args);
    va_end(args);
    // vsnprintf returns a negative number on a formatting error; the text is then empty.
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    // The + 1 makes room for the terminator, which lands on the string's own closing null.
    std::vsnprintf(out.data(), out.size() + 1, pszFormat, again);
    va_end(again);
    return out;
}

} // namespace

// Expects p to point at the byte of kFirstRegister and to cover the range up to 0x0313. The name
// stays empty here; readSlave adds it afterwards.
DiagSlave decodeRegisters(int nPosition, const uint8_t *p)
{
    const auto at = [p](uint16_t address) { return p[address - NetDiag::kFirstRegister]; };
    DiagSlave s;
    s.nPosition = nPosition;
    s.bAnswered = true;
    // The status word lies in the registers low byte first.
    const auto u16Dl = static_cast<uint16_t>(at(0x0110) | at(0x0111) << 8);
    s.u8AlState = at(kAlStatusRegister);
    for (int y = 0; y < kDiagPorts; ++y) {
        DiagPort &port = s.ports[static_cast<std::size_t>(y)];
        // Link bits sit side by side from bit 4, while loop and communication bits alternate from
        // bit 8. For port 3 that gives bit 7 for the link, bit 14 for the loop and bit 15 for
        // communication.
        port.bLink = (u16Dl >> (4 + y) & 1) != 0;
        port.bLoopClosed = (u16Dl >> (8 + 2 * y) & 1) != 0;
        port.bCommunication = (u16Dl >> (9 + 2 * y) & 1) != 0;
        // The first two counters are interleaved by port, two bytes each: port 2 has its invalid
        // frames at 0x0304 and its RX errors at 0x0305. The forwarded errors and lost links below
        // take one byte per port.
        port.u8InvalidFrames = at(static_cast<uint16_t>(0x0300 + 2 * y));
        port.u8RxErrors = at(static_cast<uint16_t>(0x0301 + 2 * y));
        port.u8ForwardedErrors = at(static_cast<uint16_t>(0x0308 + y));
        port.u8LostLinks = at(static_cast<uint16_t>(0x0310 + y));
    }
    s.u8ProcessingUnitErrors = at(0x030C);
    s.u8PdiErrors = at(0x030D);
    return s;
}

std::vector<std::string> chipSlaveNames(int nCount)
{
    std::vector<std::string> names;
    for (int i = 0; i < nCount; ++i) {
        // One byte longer than the largest transfer and zeroed, so the name is terminated even at
        // full length.
        std::array<char, SPI_DATA_SIZE_MAX + 1> name{};
        const int32_t n = KYT_SlaveInfoGet(static_cast<uint8_t>(i), 3, reinterpret_cast<uint8_t *>(name.data()));
        // Slaves hold single-byte (ISO-8859-1) names; the sweep's texts are UTF-8.
        const std::size_t nLength = n > 0 ? strnlen(name.data(), static_cast<std::size_t>(n)) : 0;
        std::string utf8;
        for (std::size_t c = 0; c < nLength; ++c) {
            const auto u8 = static_cast<unsigned char>(name[c]);
            if (u8 < 0x80) {
                utf8 += static_cast<char>(u8);
            } else {
                // Codes from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9
                // (0x80 | 0x29).
                utf8 += static_cast<char>(0xC0 | u8 >> 6);
                utf8 += static_cast<char>(0x80 | (u8 & 0x3F));
            }
        }
        names.push_back(std::move(utf8));
    }
    return names;
}

void NetDiag::setSlavesFromChip(int nCount) { setSlaves(chipSlaveNames(nCount)); }

// Starts the next sweep with blank slots, so a slave that is not read before finishSweep counts as
// one without an answer. The sweeps already stored stay as they are.
void NetDiag::setSlaves(const std::vector<std::string> &names)
{
    m_names = names;
    m_next.assign(names.size(), DiagSlave{});
    for (std::size_t i = 0; i < names.size(); ++i) {
        m_next[i].nPosition = static_cast<int>(i);
        m_next[i].strName = names[i];
    }
}

// Returns false both for a position out of range and for a slave that did not answer; the second
// case also blanks the slot. The result shows up in the findings only after finishSweep.
bool NetDiag::readSlave(int nPosition)
{
    if (nPosition < 0 || nPosition >= slaveCount())
        return false;
    std::array<uint8_t, kSweepBytes> regs{};
    DiagSlave &slot = m_next[static_cast<std::size_t>(nPosition)];
    if (!readRegisters(nPosition, kFirstRegister, regs)) {
        // Clears what an earlier sweep left in the slot, or a slave gone silent would go on
        // showing its old counters.
        slot = DiagSlave{};
        slot.nPosition = nPosition;
        slot.strName = m_names[static_cast<std::size_t>(nPosition)];
        return false;
    }
    // This replaces the whole slot, name included, so the name has to be set after it.
    slot = decodeRegisters(nPosition, regs.data());
    slot.strName = m_names[static_cast<std::size_t>(nPosition)];
    return true;
}

// m_next is copied, not moved: its slots must survive to be refilled by the next sweep.
void NetDiag::finishSweep() { setSweep(m_next); }

void NetDiag::sweep()
{
    // A failed read does not stop the sweep, since the silent slaves are themselves a finding.
    for (int i = 0; i < slaveCount(); ++i)
        readSlave(i);
    finishSweep();
}

// Changes the slave's registers but not the stored sweeps; the lower counts appear with the next
// sweep, where rises ignores the drop.
bool NetDiag::clearCounters(int nPosition)
{
    // One write over every group clears them all.
    const std::array<uint8_t, kCountersBytes> zeros{};
    return writeRegisters(nPosition, kCountersFirst, zeros);
}

// The slave at index i must have nPosition i, because the tree and the findings index the sweep by
// position. The steps depend on their order: the old sweep is saved before it is replaced, and the
// findings need both trees up to date.
void NetDiag::setSweep(std::vector<DiagSlave> sweep)
{
    m_previous = std::move(m_current);
    m_current = std::move(sweep);
    buildPlaces();
    // A tree built while a slave is silent would have its place filled by the next one, so m_known
    // changes only on a complete sweep.
    if (!m_current.empty() &&
        std::all_of(m_current.begin(), m_current.end(), [](const DiagSlave &s) { return s.bAnswered; }))
        m_known = m_places;
    buildFindings();
}

// Derives the tree from the order of positions alone. Positions follow the path of the frame, so
// each port with a link, taken in forwarding order, leads to the next slave not yet placed. With
// links at ports 3 and 1 of slave 0 and slave 1 at the end of its branch, slave 1 hangs on port 3
// and slave 2 on port 1.
void NetDiag::buildPlaces()
{
    m_places.assign(m_current.size(), DiagPlace{});
    std::vector<int> order;
    for (const DiagSlave &s : m_current)
        if (s.bAnswered)
            order.push_back(s.nPosition);
    std::size_t next = 0;
    const std::function<void(int)> walk = [&](int nSlave) {
        for (const int y : kForwardOrder) {
            if (!m_current[static_cast<std::size_t>(nSlave)].ports[static_cast<std::size_t>(y)].bLink ||
                next >= order.size())
                continue;
            // The child's whole branch is placed before the parent's next port is tried, as the
            // frame returns from one branch before it enters the next. Port 0 is not in the order,
            // being the way in.
            const int child = order[next++];
            m_places[static_cast<std::size_t>(child)] = DiagPlace{nSlave, y};
            walk(child);
        }
    };
    // The first slave hangs on the master; a slave left over (a link the
    // walk could not follow) starts a tree of its own.
    while (next < order.size()) {
        const int root = order[next++];
        m_places[static_cast<std::size_t>(root)] =
            DiagPlace{root == order.front() ? DiagPlace::kMaster : DiagPlace::kUnknown, 0};
        walk(root);
    }
}

// Searches the present tree before the remembered one, so a remembered place counts only where the
// present sweep shows no child at that port. Returns -1 if neither has one.
int NetDiag::childAt(int nPosition, int nPort) const
{
    for (const std::vector<DiagPlace> *tree : {&m_places, &m_known})
        for (std::size_t i = 0; i < tree->size(); ++i)
            if ((*tree)[i].nParent == nPosition && (*tree)[i].nPort == nPort)
                return static_cast<int>(i);
    return -1;
}

// Finds what is at the far end of a cable. Port 0 leads up to the parent, the other ports lead
// down to a child, which is entered at its port 0. Upwards the answer can be kMaster, which is not
// an index, so buildFindings tests for o >= 0 before it looks up the slave.
bool NetDiag::otherEnd(int nSlave, int nPort, int &nOther, int &nOtherPort) const
{
    if (nPort == 0) {
        for (const std::vector<DiagPlace> *tree : {&m_places, &m_known}) {
            if (static_cast<std::size_t>(nSlave) >= tree->size())
                continue;
            const DiagPlace &p = (*tree)[static_cast<std::size_t>(nSlave)];
            if (p.nParent == DiagPlace::kUnknown)
                continue;
            nOther = p.nParent;
            nOtherPort = p.nPort;
            return true;
        }
        return false;
    }
    nOther = childAt(nSlave, nPort);
    nOtherPort = 0;
    return nOther >= 0;
}

std::string NetDiag::endName(int nSlave, int nPort)
{
    if (nSlave == DiagPlace::kMaster)
        return "the master";
    return text("slave %d port %c", nSlave, portLetter(nPort));
}

// Works in three passes: errors at a port, lost links, then silent slaves. A lost link needs both
// ends of the cable to tell a power failure from a bad cable.
void NetDiag::buildFindings()
{
    m_findings.clear();
    const auto cable = [this](int nSlave, int nPort) {
        int o = 0, oy = 0;
        if (!otherEnd(nSlave, nPort, o, oy))
            return "the cable at " + endName(nSlave, nPort);
        return "the cable from " + endName(o, oy) + " to " + endName(nSlave, nPort);
    };
    for (const DiagSlave &s : m_current) {
        if (!s.bAnswered)
            continue;
        for (int y = 0; y < kDiagPorts; ++y) {
            const DiagPort &p = s.ports[static_cast<std::size_t>(y)];
            // Forwarded errors are left out, as they were already counted where they entered,
            // nearer the cause.
            if (p.u8InvalidFrames == 0 && p.u8RxErrors == 0)
                continue;
            m_findings.push_back({s.nPosition, y, "errors",
                                  text("errors enter slave %d at port %c (%d invalid frames, %d RX errors): check %s",
                                       s.nPosition, portLetter(y), p.u8InvalidFrames, p.u8RxErrors,
                                       cable(s.nPosition, y).c_str())});
        }
    }
    // A restarted slave is missed by each neighbour that counted the loss; this makes it one
    // finding instead of one per neighbour.
    std::vector<bool> powerNamed(m_current.size(), false);
    for (const DiagSlave &s : m_current) {
        if (!s.bAnswered)
            continue;
        for (int y = 0; y < kDiagPorts; ++y) {
            const uint8_t lost = s.ports[static_cast<std::size_t>(y)].u8LostLinks;
            if (lost == 0)
                continue;
            int o = 0, oy = 0;
            const bool bKnown = otherEnd(s.nPosition, y, o, oy) && o >= 0;
            const DiagSlave *other = bKnown ? &m_current[static_cast<std::size_t>(o)] : nullptr;
            if (other && other->bAnswered && other->ports[static_cast<std::size_t>(oy)].u8LostLinks == 0) {
                // Only this side counted: the other slave's counters started
                // again from zero, so it lost its power.
                if (!powerNamed[static_cast<std::size_t>(o)]) {
                    powerNamed[static_cast<std::size_t>(o)] = true;
                    m_findings.push_back(
                        {o, oy, "power",
                         text("slave %d lost its power and restarted: %s lost its link to it %d time(s) while "
                              "slave %d counted nothing; check slave %d's power supply",
                              o, endName(s.nPosition, y).c_str(), lost, o, o)});
                }
                // Skips the link finding even when the power was already named, so the cable is
                // not blamed as well.
                continue;
            }
            // Both ends count a pulled cable: name it once.
            if (other && other->bAnswered && (o < s.nPosition || (o == s.nPosition && oy < y)))
                continue;
            // With slaves 0 and 1 both counting on their common cable, slave 0 reports it and
            // slave 1 is skipped above. An end at the master or at an unknown place reports for
            // itself.
            m_findings.push_back({s.nPosition, y, "link",
                                  text("the link at %s was lost %d time(s): check %s", endName(s.nPosition, y).c_str(),
                                       lost, cable(s.nPosition, y).c_str())});
        }
    }
    for (const DiagSlave &s : m_current) {
        if (s.bAnswered)
            continue;
        const std::string who = s.strName.empty() ? text("slave %d", s.nPosition)
                                                  : text("slave %d (%s)", s.nPosition, s.strName.c_str());
        int o = 0, oy = 0;
        std::string why;
        // Points at the silent parent, so that in a dead branch the reader is led up to the place
        // where the break starts.
        if (otherEnd(s.nPosition, 0, o, oy) && o >= 0 && !m_current[static_cast<std::size_t>(o)].bAnswered) {
            why = text("it lies beyond slave %d, which does not answer either", o);
        } else if (otherEnd(s.nPosition, 0, o, oy)) {
            why = text("check the cable from %s to slave %d port A and slave %d's power", endName(o, oy).c_str(),
                       s.nPosition, s.nPosition);
        } else {
            // No tree seen with it: the nearest slave before it whose port lost its link.
            int nAt = -1, nAtPort = 0;
            // Later matches overwrite earlier ones: if slaves 0 and 2 both lost a link before a
            // silent slave 3, slave 2 is named. Port 0 is passed over because it faces the master.
            for (const DiagSlave &b : m_current)
                for (int y = 1; b.bAnswered && b.nPosition < s.nPosition && y < kDiagPorts; ++y)
                    if (!b.ports[static_cast<std::size_t>(y)].bLink && b.ports[static_cast<std::size_t>(y)].u8LostLinks > 0)
                        nAt = b.nPosition, nAtPort = y;
            why = nAt >= 0 ? text("the network breaks at %s, which lost its link; check the cable there and the "
                                  "power of the slaves beyond",
                                  endName(nAt, nAtPort).c_str())
                           : std::string("check the cable into its port A and its power");
        }
        m_findings.push_back({s.nPosition, 0, "missing", who + " does not answer: " + why});
    }
}

// Gives one line per counter that grew between the last two sweeps. The result is empty when their
// sizes differ, as after the very first sweep, for slaves cannot then be matched by index.
std::vector<std::string> NetDiag::rises() const
{
    std::vector<std::string> out;
    if (m_previous.size() != m_current.size())
        return out;
    for (std::size_t i = 0; i < m_current.size(); ++i) {
        const DiagSlave &now = m_current[i], &was = m_previous[i];
        if (!now.bAnswered || !was.bAnswered)
            continue;
        for (int y = 0; y < kDiagPorts; ++y) {
            const DiagPort &a = now.ports[static_cast<std::size_t>(y)], &b = was.ports[static_cast<std::size_t>(y)];
            // The byte counters are subtracted as int, so a cleared counter going from 200 to 3
            // gives -197 and is dropped instead of wrapping to a rise.
            const std::array<std::pair<const char *, int>, 4> deltas{{
                {"invalid frames", a.u8InvalidFrames - b.u8InvalidFrames},
                {"RX errors", a.u8RxErrors - b.u8RxErrors},
                {"forwarded errors", a.u8ForwardedErrors - b.u8ForwardedErrors},
                {"lost links", a.u8LostLinks - b.u8LostLinks},
            }};
            for (const auto &[name, delta] : deltas)
                if (delta > 0)
                    out.push_back(text("slave %d port %c: %s +%d", now.nPosition, portLetter(y), name, delta));
        }
        if (now.u8ProcessingUnitErrors > was.u8ProcessingUnitErrors)
            out.push_back(text("slave %d: processing-unit errors +%d", now.nPosition,
                               now.u8ProcessingUnitErrors - was.u8ProcessingUnitErrors));
        if (now.u8PdiErrors > was.u8PdiErrors)
            out.push_back(text("slave %d: PDI errors +%d", now.nPosition, now.u8PdiErrors - was.u8PdiErrors));
    }
    return out;
}

} // namespace kyt::services

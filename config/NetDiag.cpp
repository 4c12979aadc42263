/*
 * Reads the link state and error counters of slaves by position, rebuilds from them the tree of
 * which slave hangs on which port, and words findings and reports from both. Each readSlave fills
 * one slot of m_next; finishSweep copies the slots to setSweep, which shifts current to previous,
 * rebuilds the tree and then the findings. The text, JSON and graph outputs and rises only read
 * that stored result, so they change with a finished sweep and not with a single read. m_known
 * holds the tree of the last sweep in which all slaves answered and stands in where the current
 * tree has no place for a slave. Sweep entries must sit at the index equal to their nPosition,
 * because positions index the slave and place vectors directly.
 */
#include "NetDiag.h"

#include "KytUsrDriver.h"

#include <QJsonArray>

#include <algorithm>
#include <functional>

namespace kyt::config {

namespace {

enum DatagramCommand : uint16_t { kAprd = 1, kApwr = 2 };
// Both ends are included: 0x0313 - 0x0110 + 1 = 0x204, so 516 bytes per slave in one datagram.
constexpr uint16_t kSweepBytes = NetDiag::kLastRegister - NetDiag::kFirstRegister + 1;
constexpr uint16_t kCountersFirst = 0x0300;
// 0x0314 is the first address past the counters, which gives 20 bytes, 0x0300 to 0x0313.
constexpr uint16_t kCountersBytes = 0x0314 - kCountersFirst;
constexpr uint16_t kAlStatus = 0x0130;
// A frame leaves a slave through these ports after entering at A.
constexpr std::array<int, 3> kForwardOrder{3, 1, 2};

// One datagram by position; false when it fails or the slave does not answer.
bool datagram(uint16_t u16Command, int nPosition, uint16_t u16Address, uint16_t u16Length, const uint8_t *pData,
              uint8_t *pOut)
{
    // Serves twice: as the zero-filled payload of a request without pData, then as the receive
    // buffer for the reply. It has to hold the data plus the two bytes of the working counter.
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    if (KYT_EcatDatagramReq(u16Command, static_cast<uint16_t>(nPosition), u16Address, 0, u16Length, 0,
                            pData ? pData : buf.data()) != 1)
        return false;
    if (KYT_EcatDatagramGet(buf.data()) != 1)
        return false;
    // The working counter follows the data, low byte first. For a full sweep read of 516 bytes it
    // is in buf[516] and buf[517].
    const auto u16Wkc = static_cast<uint16_t>(buf[u16Length] | buf[u16Length + 1u] << 8);
    // Slaves raise the working counter when they process a datagram, so zero means that no slave
    // at this position took it, even though the transfer itself succeeded.
    if (u16Wkc == 0)
        return false;
    if (pOut)
        std::copy_n(buf.begin(), u16Length, pOut);
    return true;
}

// Makes a name fit inside a quoted label of the graph text. Backslashes are doubled first; the
// other way round, the backslash put before a quote would be doubled too and the quote would end
// the label. Line breaks become spaces.
QString dotText(QString s)
{
    s.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
    s.replace('\n', ' ').replace('\r', ' ');
    return s;
}

} // namespace

// Needs all kSweepBytes bytes at p, starting with register 0x0110. The name stays empty, so
// readSlave sets it after the call.
DiagSlave decodeRegisters(int nPosition, const uint8_t *p)
{
    // Turns a register address into an offset in the block: 0x0300 is at p[0x1F0], that is 496.
    const auto at = [p](uint16_t address) { return p[address - NetDiag::kFirstRegister]; };
    DiagSlave s;
    s.nPosition = nPosition;
    s.bAnswered = true;
    // DL status holds one link bit per port from bit 4 and a pair of loop and communication bits
    // per port from bit 8. For port B (y = 1) these are bit 5, bit 10 and bit 11.
    const auto u16Dl = static_cast<uint16_t>(at(0x0110) | at(0x0111) << 8);
    s.u8AlState = at(kAlStatus);
    for (int y = 0; y < kDiagPorts; ++y) {
        DiagPort &port = s.ports[static_cast<std::size_t>(y)];
        port.bLink = (u16Dl >> (4 + y) & 1) != 0;
        port.bLoopClosed = (u16Dl >> (8 + 2 * y) & 1) != 0;
        port.bCommunication = (u16Dl >> (9 + 2 * y) & 1) != 0;
        // Invalid frames and RX errors alternate by port, while forwarded errors and lost links
        // are one byte per port in a row. Port C (y = 2) therefore reads 0x0304, 0x0305, 0x030A
        // and 0x0312.
        port.u8InvalidFrames = at(static_cast<uint16_t>(0x0300 + 2 * y));
        port.u8RxErrors = at(static_cast<uint16_t>(0x0301 + 2 * y));
        port.u8ForwardedErrors = at(static_cast<uint16_t>(0x0308 + y));
        port.u8LostLinks = at(static_cast<uint16_t>(0x0310 + y));
    }
    s.u8ProcessingUnitErrors = at(0x030C);
    s.u8PdiErrors = at(0x030D);
    return s;
}

// Sizes the sweep under way, and with it slaveCount. Every slot starts as not answered until
// readSlave fills it; the current sweep, its tree and its findings stay until the next setSweep.
void NetDiag::setSlaves(const std::vector<QString> &names)
{
    m_names = names;
    m_next.assign(names.size(), DiagSlave{});
    for (std::size_t i = 0; i < names.size(); ++i) {
        m_next[i].nPosition = static_cast<int>(i);
        m_next[i].strName = names[i];
    }
}

bool NetDiag::readSlave(int nPosition)
{
    if (nPosition < 0 || nPosition >= slaveCount())
        return false;
    std::array<uint8_t, kSweepBytes> regs{};
    // The slot still holds the result of the sweep before, since finishSweep copies m_next and
    // does not clear it. A slave that is not read again thus enters the next sweep with its old
    // values.
    DiagSlave &slot = m_next[static_cast<std::size_t>(nPosition)];
    if (!datagram(kAprd, nPosition, kFirstRegister, kSweepBytes, nullptr, regs.data())) {
        // Drops the old counters and link bits, so that a silent slave does not carry values from
        // an earlier read.
        slot = DiagSlave{};
        slot.nPosition = nPosition;
        slot.strName = m_names[static_cast<std::size_t>(nPosition)];
        return false;
    }
    slot = decodeRegisters(nPosition, regs.data());
    slot.strName = m_names[static_cast<std::size_t>(nPosition)];
    return true;
}

// Passes a copy: m_next must keep its size and names, because slaveCount and the next readSlave
// calls depend on them.
void NetDiag::finishSweep() { setSweep(m_next); }

void NetDiag::sweep()
{
    // The result is ignored on purpose of the loop: a slave that does not answer is marked in its
    // slot and the slaves after it are still read.
    for (int i = 0; i < slaveCount(); ++i)
        readSlave(i);
    finishSweep();
}

// Changes only the registers in the slave. The stored sweep keeps the old counts until the next
// one, and rises then drops the fall to zero because it reports increases only.
bool NetDiag::clearCounters(int nPosition)
{
    // One write over every group clears them all.
    const std::array<uint8_t, kCountersBytes> zeros{};
    return datagram(kApwr, nPosition, kCountersFirst, kCountersBytes, zeros.data(), nullptr);
}

// The order matters: buildPlaces works on the new m_current, and buildFindings looks up cables in
// both m_places and m_known, so both trees must be up to date before it runs.
void NetDiag::setSweep(std::vector<DiagSlave> sweep)
{
    m_previous = std::move(m_current);
    m_current = std::move(sweep);
    buildPlaces();
    // One silent slave is enough to keep the older tree. That tree is what still tells where the
    // silent slave was cabled, since buildPlaces gives it no place.
    if (!m_current.empty() &&
        std::all_of(m_current.begin(), m_current.end(), [](const DiagSlave &s) { return s.bAnswered; }))
        m_known = m_places;
    buildFindings();
}

// Walks depth first through the answering slaves in position order. Example: slave 0 has links at
// D and B, slaves 1 and 2 only at A. Port D comes first and takes slave 1, whose walk finds no
// further link; then port B takes slave 2. The places become {0, D} and {0, B}.
void NetDiag::buildPlaces()
{
    m_places.assign(m_current.size(), DiagPlace{});
    std::vector<int> order;
    for (const DiagSlave &s : m_current)
        if (s.bAnswered)
            order.push_back(s.nPosition);
    // Shared by all levels of the recursion, so each answering slave is handed out once and a
    // whole branch is used up before the parent's next port is tried.
    std::size_t next = 0;
    const std::function<void(int)> walk = [&](int nSlave) {
        for (const int y : kForwardOrder) {
            // Port A is not in kForwardOrder, as it leads back to the parent. The second test
            // covers a link that is up when no answering slave is left to place there.
            if (!m_current[static_cast<std::size_t>(nSlave)].ports[static_cast<std::size_t>(y)].bLink ||
                next >= order.size())
                continue;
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

// Searches the current tree first and the last complete one second, so a slave that has gone
// silent is still found at the port it used to hang on.
int NetDiag::childAt(int nPosition, int nPort) const
{
    for (const std::vector<DiagPlace> *tree : {&m_places, &m_known})
        for (std::size_t i = 0; i < tree->size(); ++i)
            if ((*tree)[i].nParent == nPosition && (*tree)[i].nPort == nPort)
                return static_cast<int>(i);
    return -1;
}

// Use nOther only after a true result: a failed childAt leaves -1 in it, which is also the value
// of kMaster. For port A a true result can really mean the master, so callers that index slaves
// must also check nOther >= 0.
bool NetDiag::otherEnd(int nSlave, int nPort, int &nOther, int &nOtherPort) const
{
    if (nPort == 0) {
        for (const std::vector<DiagPlace> *tree : {&m_places, &m_known}) {
            if (static_cast<std::size_t>(nSlave) >= tree->size())
                continue;
            const DiagPlace &p = (*tree)[static_cast<std::size_t>(nSlave)];
            // An unknown place in the current tree is no answer yet; the loop goes on to the last
            // complete tree.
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

QString NetDiag::endName(int nSlave, int nPort) const
{
    if (nSlave == DiagPlace::kMaster)
        return QStringLiteral("the master");
    return QStringLiteral("slave %1 port %2").arg(nSlave).arg(portLetter(nPort));
}

// Makes three passes, so the findings come in the order errors, then lost links and power, then
// silent slaves. Ports and counters of slaves that do not answer are never judged.
void NetDiag::buildFindings()
{
    m_findings.clear();
    const auto cable = [this](int nSlave, int nPort) {
        int o = 0, oy = 0;
        if (!otherEnd(nSlave, nPort, o, oy))
            return QStringLiteral("the cable at %1").arg(endName(nSlave, nPort));
        return QStringLiteral("the cable from %1 to %2").arg(endName(o, oy), endName(nSlave, nPort));
    };
    for (const DiagSlave &s : m_current) {
        if (!s.bAnswered)
            continue;
        for (int y = 0; y < kDiagPorts; ++y) {
            const DiagPort &p = s.ports[static_cast<std::size_t>(y)];
            // Forwarded errors do not count here: they were already detected by a slave earlier on
            // the frame's path, so they do not show where the fault enters.
            if (p.u8InvalidFrames == 0 && p.u8RxErrors == 0)
                continue;
            m_findings.push_back({s.nPosition, y, QStringLiteral("errors"),
                                  QStringLiteral("errors enter slave %1 at port %2 (%3 invalid frames, %4 RX "
                                                 "errors): check %5")
                                      .arg(s.nPosition)
                                      .arg(portLetter(y))
                                      .arg(p.u8InvalidFrames)
                                      .arg(p.u8RxErrors)
                                      .arg(cable(s.nPosition, y))});
        }
    }
    // One restart can be seen by several neighbours; this limits it to one finding per restarted
    // slave.
    std::vector<bool> powerNamed(m_current.size(), false);
    for (const DiagSlave &s : m_current) {
        if (!s.bAnswered)
            continue;
        for (int y = 0; y < kDiagPorts; ++y) {
            const uint8_t lost = s.ports[static_cast<std::size_t>(y)].u8LostLinks;
            if (lost == 0)
                continue;
            int o = 0, oy = 0;
            // The master has no counters to compare with, so a lost link at its cable goes on to
            // the plain link finding below.
            const bool bKnown = otherEnd(s.nPosition, y, o, oy) && o >= 0;
            const DiagSlave *other = bKnown ? &m_current[static_cast<std::size_t>(o)] : nullptr;
            // Example: slave 1 port B counts 2 lost links and slave 2 port A counts 0. The finding
            // then names slave 2 as restarted, and the link finding for slave 1 port B is left
            // out.
            if (other && other->bAnswered && other->ports[static_cast<std::size_t>(oy)].u8LostLinks == 0) {
                // Only this side counted: the other slave's counters started
                // again from zero, so it lost its power.
                if (!powerNamed[static_cast<std::size_t>(o)]) {
                    powerNamed[static_cast<std::size_t>(o)] = true;
                    m_findings.push_back(
                        {o, oy, QStringLiteral("power"),
                         QStringLiteral("slave %1 lost its power and restarted: %2 lost its link to it %3 "
                                        "time(s) while slave %1 counted nothing; check slave %1's power supply")
                             .arg(o)
                             .arg(endName(s.nPosition, y))
                             .arg(lost)});
                }
                continue;
            }
            // Both ends count a pulled cable: name it once.
            if (other && other->bAnswered && (o < s.nPosition || (o == s.nPosition && oy < y)))
                continue;
            m_findings.push_back({s.nPosition, y, QStringLiteral("link"),
                                  QStringLiteral("the link at %1 was lost %2 time(s): check %3")
                                      .arg(endName(s.nPosition, y))
                                      .arg(lost)
                                      .arg(cable(s.nPosition, y))});
        }
    }
    for (const DiagSlave &s : m_current) {
        if (s.bAnswered)
            continue;
        const QString who = s.strName.isEmpty() ? QStringLiteral("slave %1").arg(s.nPosition)
                                                 : QStringLiteral("slave %1 (%2)").arg(s.nPosition).arg(s.strName);
        int o = 0, oy = 0;
        QString why;
        // Points along the chain to the break. If slaves 2 and 3 of a line are silent, slave 3 is
        // said to lie beyond slave 2, and only slave 2 gets the advice to check cable and power.
        if (otherEnd(s.nPosition, 0, o, oy) && o >= 0 && !m_current[static_cast<std::size_t>(o)].bAnswered) {
            why = QStringLiteral("it lies beyond slave %1, which does not answer either").arg(o);
        } else if (otherEnd(s.nPosition, 0, o, oy)) {
            why = QStringLiteral("check the cable from %1 to slave %2 port A and slave %2's power")
                      .arg(endName(o, oy))
                      .arg(s.nPosition);
        } else {
            // No tree seen with it: the nearest slave before it whose port lost its link.
            int nAt = -1, nAtPort = 0;
            // Later matches overwrite earlier ones, which leaves the highest position before the
            // silent slave. A port must be down and have counted a loss, so a port that was never
            // cabled does not match; port A is left out because it leads towards the master.
            for (const DiagSlave &b : m_current)
                for (int y = 1; b.bAnswered && b.nPosition < s.nPosition && y < kDiagPorts; ++y)
                    if (!b.ports[static_cast<std::size_t>(y)].bLink && b.ports[static_cast<std::size_t>(y)].u8LostLinks > 0)
                        nAt = b.nPosition, nAtPort = y;
            why = nAt >= 0 ? QStringLiteral("the network breaks at %1, which lost its link; check the cable there and "
                                            "the power of the slaves beyond")
                                 .arg(endName(nAt, nAtPort))
                           : QStringLiteral("check the cable into its port A and its power");
        }
        // Both texts go into one arg call, so a percent sign with a digit in a slave's name is not
        // taken for a placeholder.
        m_findings.push_back({s.nPosition, 0, QStringLiteral("missing"),
                              QStringLiteral("%1 does not answer: %2").arg(who, why)});
    }
}

std::vector<QString> NetDiag::rises() const
{
    std::vector<QString> out;
    // Covers the first sweep, which has nothing before it, and a changed number of slaves, where
    // positions can't be compared.
    if (m_previous.size() != m_current.size())
        return out;
    for (std::size_t i = 0; i < m_current.size(); ++i) {
        const DiagSlave &now = m_current[i], &was = m_previous[i];
        if (!now.bAnswered || !was.bAnswered)
            continue;
        for (int y = 0; y < kDiagPorts; ++y) {
            const DiagPort &a = now.ports[static_cast<std::size_t>(y)], &b = was.ports[static_cast<std::size_t>(y)];
            // The bytes are subtracted as int, so a cleared counter gives a negative delta instead
            // of a large one: 3 to 5 reports +2, 5 to 0 reports nothing.
            const std::array<std::pair<const char *, int>, 4> deltas{{
                {"invalid frames", a.u8InvalidFrames - b.u8InvalidFrames},
                {"RX errors", a.u8RxErrors - b.u8RxErrors},
                {"forwarded errors", a.u8ForwardedErrors - b.u8ForwardedErrors},
                {"lost links", a.u8LostLinks - b.u8LostLinks},
            }};
            for (const auto &[name, delta] : deltas)
                if (delta > 0)
                    out.push_back(QStringLiteral("slave %1 port %2: %3 +%4").arg(now.nPosition).arg(portLetter(y)).arg(QLatin1String(name)).arg(delta));
        }
        if (now.u8ProcessingUnitErrors > was.u8ProcessingUnitErrors)
            out.push_back(QStringLiteral("slave %1: processing-unit errors +%2")
                              .arg(now.nPosition)
                              .arg(now.u8ProcessingUnitErrors - was.u8ProcessingUnitErrors));
        if (now.u8PdiErrors > was.u8PdiErrors)
            out.push_back(QStringLiteral("slave %1: PDI errors +%2").arg(now.nPosition).arg(now.u8PdiErrors - was.u8PdiErrors));
    }
    return out;
}

QJsonObject NetDiag::json() const
{
    QJsonArray slaves;
    for (const DiagSlave &s : m_current) {
        QJsonArray ports;
        for (int y = 0; y < kDiagPorts; ++y) {
            const DiagPort &p = s.ports[static_cast<std::size_t>(y)];
            ports.append(QJsonObject{{"port", QString(portLetter(y))},
                                     {"link", p.bLink},
                                     {"loop", p.bLoopClosed ? "closed" : "open"},
                                     {"communication", p.bCommunication},
                                     {"invalid_frames", p.u8InvalidFrames},
                                     {"rx_errors", p.u8RxErrors},
                                     {"forwarded_errors", p.u8ForwardedErrors},
                                     {"lost_links", p.u8LostLinks}});
        }
        QJsonObject o{{"position", s.nPosition},
                      {"name", s.strName},
                      {"answered", s.bAnswered},
                      {"processing_unit_errors", s.u8ProcessingUnitErrors},
                      {"pdi_errors", s.u8PdiErrors},
                      {"ports", s.bAnswered ? ports : QJsonArray{}}};
        const DiagPlace &place = m_places[static_cast<std::size_t>(s.nPosition)];
        // Both kMaster and kUnknown are negative, so the parent key is absent for the slave on the
        // master as well as for one without a known place.
        if (place.nParent >= 0)
            o.insert("parent", QJsonObject{{"slave", place.nParent}, {"port", QString(portLetter(place.nPort))}});
        slaves.append(o);
    }
    QJsonArray findings;
    for (const DiagFinding &f : m_findings)
        findings.append(QJsonObject{{"slave", f.nSlave},
                                    {"port", QString(portLetter(f.nPort))},
                                    {"cause", f.strCause},
                                    {"text", f.strText}});
    return QJsonObject{{"slaves", slaves}, {"findings", findings}};
}

// The padded words and the field widths keep the columns under the header; a silent slave gets one
// line and no port rows, as its counters hold no reading.
QString NetDiag::countersText() const
{
    QString out = QStringLiteral("slave port link loop   comm invalid  rx  fwd lost\n");
    for (const DiagSlave &s : m_current) {
        if (!s.bAnswered) {
            out += QStringLiteral("%1  %2: does not answer\n").arg(s.nPosition, 3).arg(s.strName);
            continue;
        }
        out += QStringLiteral("%1  %2 (processing-unit errors %3, PDI errors %4)\n")
                   .arg(s.nPosition, 3)
                   .arg(s.strName)
                   .arg(s.u8ProcessingUnitErrors)
                   .arg(s.u8PdiErrors);
        for (int y = 0; y < kDiagPorts; ++y) {
            const DiagPort &p = s.ports[static_cast<std::size_t>(y)];
            out += QStringLiteral("      %1    %2 %3 %4 %5 %6 %7 %8\n")
                       .arg(portLetter(y))
                       .arg(p.bLink ? "up  " : "down")
                       .arg(p.bLoopClosed ? "closed" : "open  ")
                       .arg(p.bCommunication ? "yes " : "no  ")
                       .arg(p.u8InvalidFrames, 7)
                       .arg(p.u8RxErrors, 3)
                       .arg(p.u8ForwardedErrors, 4)
                       .arg(p.u8LostLinks, 4);
        }
    }
    return out;
}

QString NetDiag::treeText() const
{
    QString out = QStringLiteral("master\n");
    // Each call scans all places for the children of one parent, so siblings come in position
    // order and each level is indented by two more spaces. Slave 1 on port B of slave 0 gives "A
    // <- 0 port B: slave 1" below slave 0.
    const std::function<void(int, int)> walk = [&](int nParent, int depth) {
        for (std::size_t i = 0; i < m_places.size(); ++i) {
            if (m_places[i].nParent != nParent)
                continue;
            const DiagSlave &s = m_current[i];
            out += QString(depth * 2, ' ') +
                   (nParent == DiagPlace::kMaster ? QStringLiteral("A <- master: ")
                                                  : QStringLiteral("A <- %1 port %2: ").arg(nParent).arg(portLetter(m_places[i].nPort))) +
                   QStringLiteral("slave %1 %2\n").arg(s.nPosition).arg(s.strName);
            walk(static_cast<int>(i), depth + 1);
        }
    };
    walk(DiagPlace::kMaster, 1);
    // Silent slaves have no place in m_places and so are not reached by the walk; they are listed
    // after it.
    for (const DiagSlave &s : m_current)
        if (!s.bAnswered)
            out += QStringLiteral("  (slave %1 %2 does not answer)\n").arg(s.nPosition).arg(s.strName);
    return out;
}

// Draws every slave as a node, dashed if it does not answer, and then one edge per slave with a
// known place.
QString NetDiag::dot() const
{
    QString out = QStringLiteral("graph network {\n  rankdir=LR;\n  node [shape=box];\n  master [label=\"master\"];\n");
    std::vector<std::pair<int, int>> bad; // ports where errors enter
    for (const DiagFinding &f : m_findings)
        if (f.strCause == QLatin1String("errors"))
            bad.emplace_back(f.nSlave, f.nPort);
    const auto isBad = [&](int s, int y) { return std::find(bad.begin(), bad.end(), std::make_pair(s, y)) != bad.end(); };
    for (const DiagSlave &s : m_current)
        out += QStringLiteral("  s%1 [label=\"%1: %2\"%3];\n")
                   .arg(s.nPosition)
                   .arg(dotText(s.strName), s.bAnswered ? QString() : QStringLiteral(", style=dashed"));
    for (std::size_t i = 0; i < m_current.size(); ++i) {
        DiagPlace place = m_places[i];
        const bool bAnswered = m_current[i].bAnswered;
        // A silent slave keeps the edge of the last complete tree, drawn dashed, so that the
        // picture shows where it was cabled.
        if (!bAnswered && i < m_known.size())
            place = m_known[i];
        if (place.nParent == DiagPlace::kUnknown)
            continue;
        const int child = static_cast<int>(i);
        // Errors at either end mark the cable: port A of the child or the parent's port. The
        // master has no findings of its own, so only the child's end counts there. Red takes
        // precedence over dashed.
        const bool red = isBad(child, 0) || (place.nParent >= 0 && isBad(place.nParent, place.nPort));
        const QString from = place.nParent == DiagPlace::kMaster ? QStringLiteral("master") : QStringLiteral("s%1").arg(place.nParent);
        out += QStringLiteral("  %1 -- s%2 [taillabel=\"%3\", headlabel=\"A\"%4];\n")
                   .arg(from)
                   .arg(child)
                   .arg(place.nParent == DiagPlace::kMaster ? QString() : QString(portLetter(place.nPort)))
                   .arg(red ? QStringLiteral(", color=red, penwidth=2") : bAnswered ? QString() : QStringLiteral(", style=dashed"));
    }
    out += QStringLiteral("}\n");
    return out;
}

} // namespace kyt::config

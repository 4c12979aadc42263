// Network diagnostics from the slaves' own registers: DL status (0x0110)
// and the port error counters (0x0300-0x0313) of every slave, read by
// position through the chip's datagram service, so it works on a real chip
// as on the virtual one. From them: the tree of which slave hangs on which
// port, and findings that name where errors enter and the cable to check,
// lost links, slaves that lost power and slaves that no longer answer.
// Plain data out: each front end shows the sweep its own way (kyt tables
// and JSON, the window its views, kytzq dictionaries); the findings' texts
// are the one verdict all of them give.
//
// The tree comes from the link bits alone: positions count in the order a
// frame visits the slaves (entering at port A, leaving through D, B, C), so
// walking the slaves in position order and handing each linked port of a
// slave the next slave rebuilds it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kyt::services {

inline constexpr int kDiagPorts = 4;

struct DiagPort {
    bool bLink = false;
    bool bLoopClosed = false;
    bool bCommunication = false;
    uint8_t u8InvalidFrames = 0;
    uint8_t u8RxErrors = 0;
    uint8_t u8ForwardedErrors = 0;
    uint8_t u8LostLinks = 0;
};

struct DiagSlave {
    int nPosition = 0;
    std::string strName;
    bool bAnswered = false;
    uint8_t u8AlState = 0;
    std::array<DiagPort, kDiagPorts> ports{};
    uint8_t u8ProcessingUnitErrors = 0;
    uint8_t u8PdiErrors = 0;
};

// Where a slave hangs: the parent's position (kMaster for the master) and
// its port; nParent kUnknown for a slave that does not answer.
struct DiagPlace {
    static constexpr int kMaster = -1;
    static constexpr int kUnknown = -2;
    int nParent = kUnknown;
    int nPort = 0;
};

// The names (UTF-8) the chip reports for slaves 0 to nCount - 1, empty
// where it reports none.
std::vector<std::string> chipSlaveNames(int nCount);

struct DiagFinding {
    int nSlave = 0;
    int nPort = 0;
    std::string strCause; // "errors", "link", "power", "missing"
    std::string strText;
};

class NetDiag {
public:
    // Bytes one sweep reads of each slave: DL status up to the last counter.
    static constexpr uint16_t kFirstRegister = 0x0110;
    static constexpr uint16_t kLastRegister = 0x0313;

    // The slaves' names (UTF-8) by position; their count is the network's.
    void setSlaves(const std::vector<std::string> &names);
    // setSlaves with the names the chip reports for nCount slaves (empty
    // where it reports none).
    void setSlavesFromChip(int nCount);
    int slaveCount() const { return static_cast<int>(m_next.size()); }

    // Reads one slave's registers into the sweep under way; false when the
    // slave does not answer.
    bool readSlave(int nPosition);
    // Ends the sweep: the slaves read become the current ones, the tree and
    // the findings are rebuilt, and the previous sweep is kept for rises().
    void finishSweep();
    // readSlave for every slave, then finishSweep.
    void sweep();
    // Clears one slave's counters (every group); false when it does not answer.
    bool clearCounters(int nPosition);

    const std::vector<DiagSlave> &slaves() const { return m_current; }
    const std::vector<DiagPlace> &places() const { return m_places; }
    // The tree of the last sweep every slave answered in: where a slave
    // that no longer answers used to hang.
    const std::vector<DiagPlace> &knownPlaces() const { return m_known; }
    const std::vector<DiagFinding> &findings() const { return m_findings; }
    // The slave cabled to a port (its port A), -1 for none known.
    int childAt(int nPosition, int nPort) const;
    // Lines "slave 2 port B: invalid frames +3" for counters that rose
    // since the sweep before.
    std::vector<std::string> rises() const;

    // Applies the findings and the tree to a sweep given as data (tests,
    // and the window's background reads).
    void setSweep(std::vector<DiagSlave> sweep);

    static char portLetter(int nPort) { return static_cast<char>('A' + nPort); }
    // "slave 4 port B", "the master"
    static std::string endName(int nSlave, int nPort);

private:
    void buildPlaces();
    void buildFindings();
    // The other end of the cable at a port: slave and port, or the master.
    bool otherEnd(int nSlave, int nPort, int &nOther, int &nOtherPort) const;

    std::vector<std::string> m_names;
    std::vector<DiagSlave> m_next;     // the sweep under way
    std::vector<DiagSlave> m_current;
    std::vector<DiagSlave> m_previous;
    std::vector<DiagPlace> m_places;
    std::vector<DiagPlace> m_known; // the last tree every slave answered in
    std::vector<DiagFinding> m_findings;
};

// Decodes a slave's registers from kFirstRegister on.
DiagSlave decodeRegisters(int nPosition, const uint8_t *pData);

} // namespace kyt::services

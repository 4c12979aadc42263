// An ENI file (the XML configuration of an EtherCAT master) read whole into
// plain structures, for the virtual chip and the network model alike.
//
// Elements are found by the concatenated names of the open elements, with
// Port elements left out of that path (an Info's Port does not hide the
// keys after it). A slave begins at its Config/Slave/Info/Name; values
// before it belong to the previous slave or, before the first, to none.
// The text of an element counts unless it is blank (a CDATA section always
// counts); numbers are kept as the file writes them, read forgivingly.
#pragma once

#include "kyt/common/CoeInitCmds.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyt::desc::eni {

struct PdoEntry {
    uint16_t index = 0;
    uint8_t subIndex = 0;
    std::optional<uint8_t> bitLength; // BitLen, when the entry has one
    std::string name;
    std::string comment;
    std::string dataType; // empty when not given
};

struct Pdo {
    std::optional<std::string> fixed; // the first Fixed attribute as written
    int32_t sm = -1;                  // the first Sm attribute, -1 without one
    uint16_t index = 0;
    std::string name;
    std::vector<PdoEntry> entries;
};

// One PreviousPort: the port of an earlier slave, named by that slave's
// station address, that this slave's port A is cabled to.
struct PreviousPort {
    bool selected = false;
    std::string port;
    std::optional<uint32_t> physAddr;
};

// A slave's DC element: its distributed-clock settings.
struct Dc {
    bool potentialReferenceClock = false;
    bool referenceClock = false;
    std::optional<uint32_t> cycleTime0; // ns, the SYNC0 cycle
    std::optional<uint32_t> cycleTime1; // ns
    std::optional<int32_t> shiftTime;   // ns
};

struct Slave {
    std::string name;
    uint32_t autoIncAddr = 0;
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    uint32_t revision = 0;
    uint32_t serial = 0;
    std::optional<uint32_t> physAddr;
    std::vector<PreviousPort> previousPorts;

    std::string mailboxProtocol;   // the text of Mailbox/Protocol (the last one)
    uint16_t mailboxProtocols = 0; // AoE/EoE/CoE/FoE bits from Mailbox/Protocol texts and Mailbox/<protocol> elements
    std::vector<kyt::common::CoeInitCmd> initCommands;

    // ProcessData
    uint32_t sendBitStart = 0;
    uint32_t recvBitStart = 0;
    std::optional<uint32_t> sendBitLength; // bits declared for outputs
    std::optional<uint32_t> recvBitLength; // and inputs
    std::vector<uint16_t> smPdos[2];       // Sm2/Pdo, Sm3/Pdo in file order
    std::vector<Pdo> pdos[2];              // RxPdo (outputs), TxPdo (inputs)
    std::optional<Dc> dc;                  // the slave's DC element
};

inline constexpr uint16_t kMailboxAoE = 0x0001, kMailboxEoE = 0x0002, kMailboxCoE = 0x0004, kMailboxFoE = 0x0008;

struct File {
    std::string root; // name of the root element
    // An element of the XML encryption vocabulary, or text where Config
    // should hold elements.
    bool encryptedContent = false;
    std::vector<Slave> slaves;
    unsigned ignoredValues = 0; // values before their slave, PDO, entry or init command
};

struct ParseError {
    uint64_t line = 0;
    uint64_t column = 0; // from 1
    std::string message; // expat's
};

// What a Port element's children are. The network model leaves only the
// Port element itself out of the path, so its children count as if they
// stood in its parent; the virtual chip takes nothing inside a Port but the
// port letter of a PreviousPort.
enum class PortContent { transparent, skipped };

// false when the document is not well-formed XML (error says where and
// why); `out` then holds what was read up to there.
bool readEni(std::string_view xml, File &out, ParseError &error, PortContent portContent = PortContent::transparent);

// An XML Schema boolean, white space around allowed: "true"/"1",
// "false"/"0"; nullopt for anything else.
std::optional<bool> xsBoolean(std::string_view text);

} // namespace kyt::desc::eni

// A pcapng trace recorded on the virtual chip, read back by tshark through
// the dissector kyt.lua: what Wireshark shows is what the library sent.
#include "CommandNames.h"
#include "NetworkHost.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using kyt::sim::ReplyFault;

namespace {

// The trace file is chosen once per process, at the first transfer.
std::string tracePath()
{
    // The process id in the name keeps test processes running side by side from sharing one file.
    static const std::string path = ::testing::TempDir() + "kyt_wireshark_" + std::to_string(::getpid()) + ".pcapng";
    return path;
}

// Sets KYT_TRACE for the whole program: a global environment's SetUp runs ahead of the first test,
// so the variable is in place before any transfer a test makes.
class TraceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::remove(tracePath().c_str());
        ::setenv("KYT_TRACE", tracePath().c_str(), 1);
    }
    void TearDown() override { std::remove(tracePath().c_str()); }
};

// Registered during static initialization, before the tests run. GoogleTest owns the object and
// deletes it.
const auto *const s_environment = ::testing::AddGlobalTestEnvironment(new TraceEnvironment);

// The order counts: tshark prints its columns in the order of the -e options, and tsharkRows gives
// the cells their names by position.
const std::vector<std::string> kFields = {"kyt.raw",     "kyt.idx",          "kyt.cmd_name",       "kyt.param",
                                          "kyt.crc_ok",  "kyt.ret.idx",      "kyt.ret.crc_ok",     "kyt.sdo.index",
                                          "kyt.sdo.subindex", "kyt.state.slave", "kyt.state.requested"};
using Row = std::map<std::string, std::string>;

bool haveTshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

// One row per packet, the fields by name (absent fields empty).
std::vector<Row> tsharkRows(const std::string &capture)
{
    const std::string errors = capture + ".err";
    std::string command = "tshark -n -r '" + capture + "' -X lua_script:'" KYT_DISSECTOR_LUA "' -T fields";
    for (const std::string &field : kFields)
        command += " -e " + field;
    // The pipe carries standard output only, so the messages go to a file of their own.
    command += " 2>'" + errors + "'";
    std::vector<Row> rows;
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return rows;
    }
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    // pclose waits for tshark to end, so the error file is complete only after this line.
    const int status = ::pclose(pipe);
    std::ifstream err(errors);
    const std::string errText{std::istreambuf_iterator<char>(err), {}};
    std::remove(errors.c_str());
    EXPECT_EQ(status, 0) << errText;
    // A Lua error shows on stderr while tshark still succeeds.
    EXPECT_EQ(errText.find("Lua"), std::string::npos) << errText;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Row row;
        std::istringstream cells(line);
        std::string cell;
        // An absent field still has its tab, so its empty cell keeps the later cells under the
        // right names.
        for (const std::string &field : kFields) {
            std::getline(cells, cell, '\t');
            row[field] = cell;
        }
        rows.push_back(row);
    }
    return rows;
}

std::string nameOf(uint8_t code)
{
    for (const auto &c : kyt::cli::kCommandNames)
        if (c.u8Cmd == code)
            return c.name;
    return "?";
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Reads four bytes without a bounds check: at + 4 must not exceed the size of b.
uint32_t le32(const std::vector<uint8_t> &b, std::size_t at)
{
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Looks for tshark before NetworkHost::SetUp, so that a skipped or failed check returns before the
// base fixture is set up.
class Wireshark : public kyt::sim::testing::NetworkHost {
protected:
    void SetUp() override
    {
        if (!haveTshark()) {
            // CI installs tshark (scripts/setup): there its absence is a fault.
            if (std::getenv("CI"))
                FAIL() << "tshark is missing";
            GTEST_SKIP() << "tshark is not installed";
        }
        NetworkHost::SetUp();
    }
};

// One trace is checked three ways: the check words of all packets, the commands against the chip's
// own record, and a copy of the file with one bit flipped.
TEST_F(Wireshark, ShowsWhatTheLibrarySent)
{
    // Bring-up (the library started in SetUp), the pack-size measurement's
    // headerless transfers, an SDO read, a state change, and one reply that
    // arrives with a damaged check word.
    EXPECT_EQ(KytSpiPackSizeCal(), 1024u);
    start();
    EXPECT_EQ(sdoValue(0, 0x1018, 0x01), 0x78557u);
    ASSERT_EQ(KYT_EcatStateSet(1, KYT_AL_INIT), 1);
    // Armed directly before the slave count call, so the damaged reply is that command's; the call
    // is still expected to return 4.
    chip.injectReplyFault(ReplyFault::badCheckWord);
    EXPECT_EQ(KYT_EcatSlvCntGet(), 4);

    const std::vector<Row> rows = tsharkRows(tracePath());
    // Fatal on a mismatch, because the block walk below uses the packet number as an index into
    // rows.
    ASSERT_EQ(rows.size(), chip.transferCount()) << "one packet per transfer";

    std::size_t raw = 0, damaged = 0;
    for (const Row &r : rows) {
        if (r.at("kyt.raw") == "1") {
            ++raw;
            EXPECT_EQ(r.at("kyt.cmd_name"), "") << "a raw transfer is no frame";
            continue;
        }
        EXPECT_EQ(r.at("kyt.crc_ok"), "1") << r.at("kyt.cmd_name");
        if (r.at("kyt.ret.crc_ok") == "0") {
            ++damaged;
            EXPECT_EQ(r.at("kyt.cmd_name"), "SLAVE_COUNT");
        }
    }
    EXPECT_GT(raw, 0u);
    EXPECT_EQ(damaged, 1u);

    // Every command the chip executed is a packet with its index and name.
    std::vector<std::pair<std::string, std::string>> sent;
    for (const Row &r : rows)
        sent.emplace_back(r.at("kyt.idx"), r.at("kyt.cmd_name"));
    // The comparison goes one way: each recorded command must have a packet, while packets without
    // a recorded command do not fail here.
    for (const kyt::sim::ExecutedCommand &c : chip.record()) {
        const std::pair<std::string, std::string> want{std::to_string(c.idx), nameOf(c.cmd)};
        EXPECT_NE(std::find(sent.begin(), sent.end(), want), sent.end()) << want.first << " " << want.second;
    }

    const auto sdo = std::find_if(rows.begin(), rows.end(), [](const Row &r) { return r.at("kyt.cmd_name") == "SDO_REQ"; });
    ASSERT_NE(sdo, rows.end());
    EXPECT_EQ(sdo->at("kyt.sdo.index"), "0x1018");
    EXPECT_EQ(sdo->at("kyt.sdo.subindex"), "0x01");
    // The slave number is part of the search, so that a state change for another address is not
    // taken for the one made above.
    const auto state = std::find_if(rows.begin(), rows.end(), [](const Row &r) { return r.at("kyt.cmd_name") == "STATE_SET" && r.at("kyt.state.slave") == "1"; });
    ASSERT_NE(state, rows.end());
    EXPECT_EQ(state->at("kyt.state.requested"), "0x01");

    // A command whose check word is damaged in the file shows as wrong.
    std::vector<uint8_t> bytes = readFile(tracePath());
    std::size_t at = 0, firstFrame = 0;
    // Steps from block to block: a block starts with its type, and the length four bytes on covers
    // the whole block, so adding it lands on the next one.
    for (std::size_t packet = 0; at + 8 <= bytes.size(); at += le32(bytes, at + 4)) {
        if (le32(bytes, at) != 6)
            continue;
        // Only packet blocks (type 6) advance the counter, which keeps it in step with rows; the
        // increment has already happened when firstFrame is taken, hence the minus one.
        if (rows[packet++].at("kyt.raw") != "1") {
            firstFrame = packet - 1;
            break;
        }
    }
    // The walk reaches the end of the file when it finds no frame.
    ASSERT_LT(at, bytes.size());
    // Packet data start 28 bytes into the block, after seven 32-bit fields: type, block length,
    // interface, two time halves, captured and original length.
    const uint32_t packLength = le32(bytes, at + 28 + 4); // record: length asked
    // Skips the 20-byte record header and flips the lowest bit of the byte eight before the end of
    // the sent frame; for a length of 1024 that is byte 1016.
    bytes[at + 28 + 20 + packLength - 8] ^= 0x01;
    const std::string damagedPath = tracePath() + ".damaged.pcapng";
    // The temporary stream closes at the end of this statement, so the copy is complete before
    // tshark opens it.
    std::ofstream(damagedPath, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
    const std::vector<Row> again = tsharkRows(damagedPath);
    std::remove(damagedPath.c_str());
    ASSERT_EQ(again.size(), rows.size());
    EXPECT_EQ(again[firstFrame].at("kyt.crc_ok"), "0");
    // The following packet must still be right: the damage stays within one frame.
    EXPECT_EQ(again[firstFrame + 1].at("kyt.crc_ok"), "1");
}

} // namespace

// ENI import speed: reading a 200-slave network into the model and the PDO
// table, against a bare QXmlStreamReader pass over the same file.
#include "EcatNetInfo.h"
#include "PdoConfTbl.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// An even count, so half the slaves are drives and half terminals. BM_EniToTable counts on this:
// 100 drives with two records each give 200, the same number as kSlaveCnt. An odd count breaks
// that check, as 201 slaves would hold 101 drives and give 202 records.
constexpr int kSlaveCnt = 200;

void Entry(QByteArray &out, int nIndex, int nSub, int nBits, const char *pszName, const char *pszType)
{
    // Only the index is hexadecimal, with the #x prefix; subindex and bit length are decimal.
    // toUpper acts on the digits alone, so 0x607A becomes #x607A and the x stays small.
    out += "            <Entry><Index>#x" + QByteArray::number(nIndex, 16).toUpper() + "</Index><SubIndex>" +
           QByteArray::number(nSub) + "</SubIndex><BitLen>" + QByteArray::number(nBits) + "</BitLen><Name>" +
           pszName + "</Name><DataType>" + pszType + "</DataType></Entry>\n";
}

void Info(QByteArray &out, int nPos, const char *pszName, int nVendor, int nProduct)
{
    // Opens the Slave element and leaves it open: the caller adds its own parts and must close it.
    // The addresses follow from the position, so position 3 gets PhysAddr 1004 and AutoIncAddr -3.
    out += "    <Slave>\n      <Info>\n        <Name>" + QByteArray(pszName) + " " + QByteArray::number(nPos) +
           "</Name>\n        <PhysAddr>" + QByteArray::number(1001 + nPos) + "</PhysAddr>\n        <AutoIncAddr>" +
           QByteArray::number(-nPos) + "</AutoIncAddr>\n        <VendorId>" + QByteArray::number(nVendor) +
           "</VendorId>\n        <ProductCode>" + QByteArray::number(nProduct) +
           "</ProductCode>\n        <RevisionNo>65536</RevisionNo>\n"
           "        <Port><Type>MII</Type></Port>\n        <Port><Type>MII</Type></Port>\n      </Info>\n";
}

void Drive(QByteArray &out, int nPos)
{
    Info(out, nPos, "Drive", 0x78557, 0x15370);
    // The sync manager lists name their PDOs in decimal, while the PDO's own Index is hexadecimal:
    // 5632 is 0x1600 and 6656 is 0x1A00. Change both forms together, or the assignment points at a
    // PDO that is not there.
    out += "      <ProcessData>\n        <Send><BitStart>0</BitStart><BitLength>112</BitLength></Send>\n"
           "        <Recv><BitStart>0</BitStart><BitLength>136</BitLength></Recv>\n"
           "        <Sm2><Pdo>5632</Pdo></Sm2>\n        <Sm3><Pdo>6656</Pdo></Sm3>\n"
           "        <RxPdo Sm=\"2\" Fixed=\"false\">\n          <Index>#x1600</Index>\n          <Name>Outputs</Name>\n";
    // The six output entries add up to 32 + 32 + 16 + 16 + 8 + 8 = 112 bits, the BitLength given
    // under Send. An entry added here needs that number raised too.
    Entry(out, 0x607A, 0, 32, "Target position", "DINT");
    Entry(out, 0x60FF, 0, 32, "Target velocity", "DINT");
    Entry(out, 0x6071, 0, 16, "Target torque", "INT");
    Entry(out, 0x6040, 0, 16, "Controlword", "UINT");
    Entry(out, 0x6060, 0, 8, "Modes of operation", "SINT");
    Entry(out, 0x2001, 0, 8, "Digital outputs", "USINT");
    out += "        </RxPdo>\n        <TxPdo Sm=\"3\" Fixed=\"false\">\n          <Index>#x1A00</Index>\n"
           "          <Name>Inputs</Name>\n";
    Entry(out, 0x6064, 0, 32, "Position actual value", "DINT");
    Entry(out, 0x606C, 0, 32, "Velocity actual value", "DINT");
    Entry(out, 0x6077, 0, 16, "Torque actual value", "INT");
    Entry(out, 0x6041, 0, 16, "Statusword", "UINT");
    Entry(out, 0x603F, 0, 16, "Error code", "UINT");
    Entry(out, 0x6061, 0, 8, "Modes of operation display", "SINT");
    Entry(out, 0x2000, 0, 8, "Digital inputs", "USINT");
    out += "        </TxPdo>\n      </ProcessData>\n      <Mailbox><Protocol>CoE</Protocol></Mailbox>\n    </Slave>\n";
}

void Terminal(QByteArray &out, int nPos)
{
    // A terminal has inputs only, hence no Send and no Sm2. Its eight one-bit channels make up the
    // 8 bits under Recv.
    Info(out, nPos, "DI 8ch", 2, 0x10141);
    out += "      <ProcessData>\n        <Recv><BitStart>0</BitStart><BitLength>8</BitLength></Recv>\n        <Sm3>\n";
    for (int ch = 0; ch < 8; ++ch)
        out += "          <Pdo>" + QByteArray::number(0x1A00 + ch) + "</Pdo>\n";
    out += "        </Sm3>\n";
    // Must run over the same channels as the loop above, which assigned these PDOs by decimal
    // number. Channel 7 is 6663 there and #x1A07 here, with its entry at index 0x6070.
    for (int ch = 0; ch < 8; ++ch) {
        out += "        <TxPdo Fixed=\"true\">\n          <Index>#x" + QByteArray::number(0x1A00 + ch, 16).toUpper() +
               "</Index>\n          <Name>Channel " + QByteArray::number(ch + 1) + "</Name>\n";
        Entry(out, 0x6000 + 0x10 * ch, 1, 1, "Input", "BOOL");
        out += "        </TxPdo>\n";
    }
    out += "      </ProcessData>\n    </Slave>\n";
}

const QString &EniPath()
{
    // Declared before strPath because the lambda below needs the folder to exist. Being static, it
    // lasts until the program exits and then removes the folder with the file in it.
    static QTemporaryDir dir;
    static const QString strPath = [] {
        QByteArray eni = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EtherCATConfig>\n  <Config>\n";
        for (int nPos = 0; nPos < kSlaveCnt; ++nPos) {
            if (nPos % 2 == 0)
                Drive(eni, nPos);
            else
                Terminal(eni, nPos);
        }
        eni += "  </Config>\n</EtherCATConfig>\n";
        QString path = dir.filePath("network.xml");
        QFile file(path);
        // A failed open or a short write gives an empty path, which then stays for the whole run,
        // since the static is set only once. On success the file is closed and flushed as the
        // lambda ends, before a caller can open it.
        if (!file.open(QIODevice::WriteOnly) || file.write(eni) != eni.size())
            return QString();
        return path;
    }();
    return strPath;
}

void SetBytes(benchmark::State &state)
{
    // Each iteration reads the whole file once, so the bytes are iterations times file size. Call
    // it after the loop, when the iteration count is final.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * QFile(EniPath()).size());
}

void BM_PlainXmlPass(benchmark::State &state)
{
    for (auto _ : state) {
        QFile file(EniPath());
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open the ENI file");
            return;
        }
        QXmlStreamReader reader(&file);
        int nTokens = 0;
        // atEnd() also becomes true after a parse error, so a malformed file ends the loop as
        // well.
        while (!reader.atEnd()) {
            reader.readNext();
            ++nTokens;
        }
        benchmark::DoNotOptimize(nTokens);
    }
    SetBytes(state);
}
BENCHMARK(BM_PlainXmlPass)->Unit(benchmark::kMillisecond);

void BM_EniToModel(benchmark::State &state)
{
    for (auto _ : state) {
        // A new model for each iteration, so nothing from an earlier import is reused. Its
        // construction and destruction are part of the measured time.
        CEcatNetInfo net;
        net.m_strFileName = EniPath();
        net.LoadFromENI();
        // Keeps an import that failed or stopped early from being reported as a fast one.
        if (net.GetSlvCnt() != kSlaveCnt) {
            state.SkipWithError("wrong slave count");
            return;
        }
    }
    SetBytes(state);
}
BENCHMARK(BM_EniToModel)->Unit(benchmark::kMillisecond);

void BM_EniToTable(benchmark::State &state)
{
    // Allocated once, outside the timed loop, with 400 entries for the 200 records expected.
    std::vector<pdo_config_t> tbl(2 * kSlaveCnt);
    for (auto _ : state) {
        int nRecords = LoadEniToConfigTbl(EniPath(), tbl);
        if (nRecords != kSlaveCnt) { // drives: two records, terminals: none (fixed PDOs)
            state.SkipWithError("wrong record count");
            return;
        }
        benchmark::DoNotOptimize(tbl.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_EniToTable)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

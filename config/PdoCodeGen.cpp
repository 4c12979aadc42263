// C code generators for PDO configuration tables.
#include "PdoCodeGen.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <bitset>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

constexpr int kHeadMaxSlv = 128; // slave positions the header can name
constexpr int kGroupMaxBits = 64;

// Text in the generated files' form: every "\n" becomes CR LF.
class CTextOut {
public:
    __attribute__((format(printf, 2, 3))) void Printf(const char *pszFormat, ...)
    {
        char acBuf[512];
        va_list args;
        va_start(args, pszFormat);
        int nLen = std::vsnprintf(acBuf, sizeof acBuf, pszFormat, args);
        va_end(args);
        if (nLen > 0)
            Put(QByteArrayView(acBuf, std::min<qsizetype>(nLen, qsizetype(sizeof acBuf) - 1)));
    }
    void Put(QByteArrayView text)
    {
        for (char c : text) {
            if (c == '\n')
                m_buf.append('\r');
            m_buf.append(c);
        }
    }
    void Rule(char cFirst, int nStars, const char *pszEnd)
    {
        m_buf.append(cFirst);
        m_buf.append(QByteArray(nStars, '*'));
        Put(pszEnd);
    }
    const QByteArray &Data() const { return m_buf; }

private:
    QByteArray m_buf;
};

uint8_t EntryBits(uint32_t u32Value) { return static_cast<uint8_t>(u32Value); }
uint8_t EntrySub(uint32_t u32Value) { return static_cast<uint8_t>(u32Value >> 8); }
uint16_t EntryIndex(uint32_t u32Value) { return static_cast<uint16_t>(u32Value >> 16); }

// Entries in use by the record's PDOs, or -1 when the record is inconsistent.
int RecordEntryCnt(const pdo_config_t &rec)
{
    if (rec.PDOCnt > kPdoCfgMaxPdo)
        return -1;
    int nTotal = 0;
    for (int j = 0; j < rec.PDOCnt; ++j)
        nTotal += rec.EntryCnt[j];
    return nTotal > kPdoCfgMaxEntry ? -1 : nTotal;
}

bool Fail(QString *pstrError, const QString &strWhy)
{
    if (pstrError)
        *pstrError = strWhy;
    return false;
}

// Each file is replaced only once it is written in full; nothing is
// committed until every file has been written.
bool WriteFiles(const QList<std::pair<QString, QByteArray>> &files, QString *pstrError)
{
    std::vector<std::unique_ptr<QSaveFile>> apFile;
    for (const auto &[strPath, data] : files) {
        auto pFile = std::make_unique<QSaveFile>(strPath);
        if (!pFile->open(QIODevice::WriteOnly) || pFile->write(data) != data.size())
            return Fail(pstrError, QStringLiteral("Cannot write %1: %2").arg(strPath, pFile->errorString()));
        apFile.push_back(std::move(pFile));
    }
    for (auto &pFile : apFile) {
        if (!pFile->commit())
            return Fail(pstrError, QStringLiteral("Cannot write %1: %2").arg(pFile->fileName(), pFile->errorString()));
    }
    return true;
}

// A slave name for a "//" comment line: nothing in it may end the line or
// continue it (backslash, "??/" trigraph), so the file always compiles.
QByteArray CommentText(const QString &strName)
{
    QByteArray out;
    for (char c : strName.toUtf8()) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
        else if (c == '\\')
            c = '/';
        else if (c == '?' && out.endsWith('?'))
            c = '_';
        out.append(c);
    }
    return out;
}

void WriteCommentBlock(CTextOut &out, const char *pszPurpose, const char *pszEnd)
{
    out.Rule('/', 70, "\n");
    out.Put(" * Version\t:\t1.0\n");
    out.Put(" *\n");
    out.Printf(" * %s\n", pszPurpose);
    out.Put(" *\n");
    out.Rule(' ', 69, pszEnd);
}

// One record of the configuration table as a C initialiser line.
void WriteRecord(CTextOut &out, const pdo_config_t &rec, int nEntries, bool bLast)
{
    // Four slots as the table always had; more when the record uses more,
    // so that no assigned PDO is lost from the initialiser.
    int nSlots = std::max<int>(4, rec.PDOCnt);
    out.Printf("\t\t{0x%X,0x%X,%d,%d,0x%X,{", rec.VendorId, rec.ProductId, rec.SlvIdx, rec.PDOCnt, rec.SmaIdx);
    for (int j = 0; j < nSlots; ++j)
        out.Printf(j ? ",0x%X" : "0x%X", rec.MapIdx[j]);
    out.Put("},{");
    for (int j = 0; j < nSlots; ++j)
        out.Printf(j ? ",%d" : "%d", rec.EntryCnt[j]);
    out.Put("}");
    if (rec.PDOCnt == 0 || nEntries == 0) {
        out.Put(bLast ? "}};\n" : "},\n");
        return;
    }
    out.Put(",{");
    for (int e = 0; e < nEntries; ++e) {
        uint32_t u32Value = PdoEntryAt(rec, e);
        out.Printf("{%d,%d,0x%X}", EntryBits(u32Value), EntrySub(u32Value), EntryIndex(u32Value));
        if (e + 1 < nEntries)
            out.Put(",");
    }
    out.Put(bLast ? "}}};\n" : "}},\n");
}

// Members of the structure header, with the bit-field grouping rules.
class CStructWriter {
public:
    CStructWriter(CTextOut &out, QString *pstrError) : m_out(out), m_pstrError(pstrError) {}

    // Writes the structure of one record; result 0 or the generator's code.
    int Record(pdo_config_t &rec, int nDir, int nEntries)
    {
        const char *pszDir = nDir == 0 ? "rxpdo" : "txpdo";
        const char *pszDirUp = nDir == 0 ? "RXPDO" : "TXPDO";
        m_out.Put("KYT_PACK_BEGIN\n");
        m_out.Printf("typedef struct KYT_PACK slv%d_%s_def_t {\n", rec.SlvIdx, pszDir);
        m_names.clear();
        int nPos = 0;
        for (int i = 0; i < rec.PDOCnt; ++i) {
            if (i >= 1 && rec.EntryCnt[i - 1] == 0) {
                Fail(m_pstrError, QStringLiteral("Slave %1: PDO 0x%2 follows a PDO without entries")
                                      .arg(rec.SlvIdx)
                                      .arg(QString::number(rec.MapIdx[i], 16).toUpper()));
                return -3;
            }
            for (int e = 0; e < rec.EntryCnt[i] && nPos < nEntries; ++e, ++nPos) {
                uint32_t u32Value = PdoEntryAt(rec, nPos);
                int nRet = Entry(rec, u32Value);
                if (nRet != 0)
                    return nRet;
                SetPdoEntryAt(rec, nPos, u32Value);
            }
        }
        if (!m_aGroup.empty()) {
            Fail(m_pstrError, QStringLiteral("Slave %1: bit-field entries of %2 bits do not fill a 8, 16, 32 or "
                                             "64-bit unit at the end of the %3 structure")
                                  .arg(rec.SlvIdx)
                                  .arg(m_nGroupBits)
                                  .arg(QLatin1String(pszDirUp)));
            return -2;
        }
        m_out.Printf("} SLV%d_%s_DEF_T;\n", rec.SlvIdx, pszDirUp);
        m_out.Put("KYT_PACK_END\n");
        return 0;
    }

private:
    int Entry(const pdo_config_t &rec, uint32_t &u32Value)
    {
        int nBits = EntryBits(u32Value);
        if (nBits == 0)
            return 0; // takes no room in the image
        if (EntryIndex(u32Value) == 0) {
            u32Value = (u32Value & ~0xFF00u) | (static_cast<uint32_t>(m_u8PadCnt) << 8);
            ++m_u8PadCnt;
        }
        if (!m_aGroup.empty()) {
            m_aGroup.push_back(u32Value);
            m_nGroupBits += nBits;
            if (m_nGroupBits > kGroupMaxBits) {
                Fail(m_pstrError, QStringLiteral("Slave %1: bit-field entries pass 64 bits without filling a unit")
                                      .arg(rec.SlvIdx));
                return -1;
            }
            const char *pszType = UnitType(m_nGroupBits);
            if (pszType) {
                for (uint32_t u32Member : m_aGroup)
                    m_out.Printf("\t%s\t%s : %d;\n", pszType, Name(u32Member).constData(), EntryBits(u32Member));
                m_aGroup.clear();
                m_nGroupBits = 0;
            }
            return 0;
        }
        if (const char *pszType = UnitType(nBits)) {
            m_out.Printf("\t%s\t%s;\n", pszType, Name(u32Value).constData());
        } else if (nBits < 8) {
            m_aGroup.push_back(u32Value);
            m_nGroupBits = nBits;
        } else if (nBits % 16 == 0) {
            m_out.Printf("\tchar\t%s[%d];\n", Name(u32Value).constData(), nBits / 8);
        } else {
            Fail(m_pstrError, QStringLiteral("Slave %1: entry 0x%2:%3 has %4 bits, which no C member can hold")
                                  .arg(rec.SlvIdx)
                                  .arg(QString::number(EntryIndex(u32Value), 16).toUpper())
                                  .arg(EntrySub(u32Value))
                                  .arg(nBits));
            return -1;
        }
        return 0;
    }

    static const char *UnitType(int nBits)
    {
        switch (nBits) {
        case 8:
            return "char";
        case 16:
            return "short";
        case 32:
            return "int";
        case 64:
            return "long long";
        default:
            return nullptr;
        }
    }

    // "objIIII" or "objIIII_SS"; an object mapped twice into one structure
    // gets a "_dupN" suffix so that the structure still compiles.
    QByteArray Name(uint32_t u32Value)
    {
        char acName[32];
        if (EntrySub(u32Value) == 0)
            std::snprintf(acName, sizeof acName, "obj%04X", EntryIndex(u32Value));
        else
            std::snprintf(acName, sizeof acName, "obj%04X_%02X", EntryIndex(u32Value), EntrySub(u32Value));
        QByteArray name(acName);
        for (int nDup = 1; m_names.contains(name); ++nDup)
            name = acName + QByteArray("_dup") + QByteArray::number(nDup);
        m_names.insert(name);
        return name;
    }

    CTextOut &m_out;
    QString *m_pstrError;
    std::vector<uint32_t> m_aGroup; // open bit-field group
    int m_nGroupBits = 0;
    uint8_t m_u8PadCnt = 0;         // running over the whole header
    QSet<QByteArray> m_names;       // members of the current structure
};

} // namespace

int GenConfigCode(const QString &strPath, const pdo_config_t *pTbl, int nCnt, QString *pstrError)
{
    if (!pTbl) {
        Fail(pstrError, QStringLiteral("No PDO table"));
        return -1;
    }
    if (nCnt < 0) {
        Fail(pstrError, QStringLiteral("No PDO table: the ENI file could not be read"));
        return -1;
    }
    std::span<const pdo_config_t> tbl(pTbl, static_cast<std::size_t>(nCnt));
    CTextOut out;
    WriteCommentBlock(out, "Generate a PDO configure table for API use", "/\n");
    out.Put("#include \"KytUsrDriver.h\"\n\n");
    out.Printf("#define KYT_TBL_CNT_CC\t\t%d\n\n", nCnt);
    out.Put("int KYT_ConfigPDO_CodeCen(void)\n{\n\tint nDone=0;\n");
    if (nCnt != 0) {
        out.Put("\tint nRet=0;\n");
        out.Put("\tPDO_CONFIG_HEAD stKytPdoTbl[KYT_TBL_CNT_CC] = {\n");
        for (std::size_t r = 0; r < tbl.size(); ++r) {
            int nEntries = RecordEntryCnt(tbl[r]);
            if (nEntries < 0) {
                Fail(pstrError, QStringLiteral("Record %1 holds more than %2 PDOs or %3 entries")
                                    .arg(r)
                                    .arg(kPdoCfgMaxPdo)
                                    .arg(kPdoCfgMaxEntry));
                return -1;
            }
            WriteRecord(out, tbl[r], nEntries, r + 1 == tbl.size());
        }
        out.Put("\tfor(int i=0; i<KYT_TBL_CNT_CC; i++){\n");
        out.Put("\t\tif(stKytPdoTbl[i].PDOCnt){\n");
        out.Put("\t\t\tnRet=KYT_EcatSdoSetPdoConfig(&stKytPdoTbl[i]);\n");
        out.Put("\t\t\tif(nRet == 1){\n");
        out.Put("\t\t\t\tnDone++;\n");
        out.Put("\t\t\t}\n");
        out.Put("\t\t}\n");
        out.Put("\t}\n");
    }
    out.Put("\treturn  nDone;\n}\n\n");

    QByteArray bin(reinterpret_cast<const char *>(tbl.data()), static_cast<qsizetype>(tbl.size_bytes()));
    QString strBinPath = QFileInfo(strPath).dir().filePath(QStringLiteral("CngTbl.bin"));
    if (!WriteFiles({{strPath, out.Data()}, {strBinPath, bin}}, pstrError))
        return -1;
    return nCnt;
}

int GenHeadFile(const QString &strPath, pdo_config_t *pTbl, int nSlvCnt, const SlvNameTbl &astrNames,
                QString *pstrError)
{
    if (!pTbl || nSlvCnt < 0) {
        Fail(pstrError, QStringLiteral("No PDO table"));
        return -1;
    }
    // Work on a copy: the table changes only when the header is written.
    std::vector<pdo_config_t> tbl(pTbl, pTbl + 2 * static_cast<std::size_t>(nSlvCnt));

    CTextOut out;
    WriteCommentBlock(out, "Define PDO structure", "/\n\n");
    out.Put("#ifndef _KYT_PDO_DEF_\n#define _KYT_PDO_DEF_\n\n");
    out.Put("#ifdef _WIN32\n");
    out.Put("\t#define KYT_PACK_BEGIN\t__pragma(pack(push, 1))\n");
    out.Put("\t#define KYT_PACK\n");
    out.Put("\t#define KYT_PACK_END\t__pragma(pack(pop))\n");
    out.Put("#elif __linux__\n");
    out.Put("\t#define KYT_PACK_BEGIN\n");
    out.Put("\t#define KYT_PACK __attribute__((__packed__))\n");
    out.Put("\t#define KYT_PACK_END\n");
    out.Put("#else\n");
    out.Put("\t#define KYT_PACK_BEGIN\n");
    out.Put("\t#define KYT_PACK\n");
    out.Put("\t#define KYT_PACK_END\n");
    out.Put("#endif\n");

    std::array<std::bitset<kHeadMaxSlv>, kEniDirCnt> abSlvPdoAvalid;
    std::array<std::bitset<256>, kEniDirCnt> abSlvIdxUsed;
    CStructWriter writer(out, pstrError);
    int nLoopEnd = std::min(nSlvCnt, kHeadMaxSlv);
    for (int s = 0; s < nLoopEnd && tbl[2u * s].SlvIdx <= 127; ++s) {
        const pdo_config_t &rx = tbl[2u * s];
        out.Rule('/', 36, "/\n");
        out.Printf("//\t VendorId\t:\t0x%08X\n", rx.VendorId);
        out.Printf("//\t ProductId\t:\t0x%08X\n", rx.ProductId);
        out.Put("//\t Name\t\t:\t");
        if (2u * s < astrNames.size())
            out.Put(CommentText(astrNames[2u * s]));
        out.Put("\n");
        out.Rule('/', 36, "/\n");
        for (int nDir = 0; nDir < kEniDirCnt; ++nDir) {
            pdo_config_t &rec = tbl[2u * s + static_cast<unsigned>(nDir)];
            if (rec.PDOCnt == 0)
                continue;
            int nEntries = RecordEntryCnt(rec);
            if (nEntries < 0) {
                Fail(pstrError, QStringLiteral("Slave %1: a record holds more than %2 PDOs or %3 entries")
                                    .arg(s)
                                    .arg(kPdoCfgMaxPdo)
                                    .arg(kPdoCfgMaxEntry));
                return -1;
            }
            auto &used = abSlvIdxUsed[static_cast<std::size_t>(nDir)];
            if (used.test(rec.SlvIdx)) {
                Fail(pstrError, QStringLiteral("Slave position %1 appears twice in the table").arg(rec.SlvIdx));
                return -1;
            }
            used.set(rec.SlvIdx);
            abSlvPdoAvalid[static_cast<std::size_t>(nDir)].set(static_cast<std::size_t>(s));
            int nRet = writer.Record(rec, nDir, nEntries);
            if (nRet != 0)
                return nRet;
        }
    }

    const char *apszDir[] = {"RXPDO", "TXPDO"};
    const char *apszDirLow[] = {"rxpdo", "txpdo"};
    for (int nDir : {1, 0}) {
        out.Put("\n");
        out.Rule('/', 36, "/\n");
        out.Printf("//\t%s\n", nDir == 0 ? "RxPDO" : "TxPDO");
        out.Put("KYT_PACK_BEGIN\n");
        out.Printf("typedef struct KYT_PACK kyt_%s_def_t {\n", apszDirLow[nDir]);
        for (int s = 0; s < nLoopEnd; ++s) {
            if (abSlvPdoAvalid[static_cast<std::size_t>(nDir)].test(static_cast<std::size_t>(s))) {
                int nSlvIdx = tbl[2u * s + static_cast<unsigned>(nDir)].SlvIdx;
                out.Printf("\tSLV%d_%s_DEF_T Slv%d; \n", nSlvIdx, apszDir[nDir], nSlvIdx);
            }
        }
        out.Printf("} KYT_%s_DEF_T;\n", apszDir[nDir]);
        out.Put(nDir == 0 ? "KYT_PACK_END\n\n" : "KYT_PACK_END\n");
    }
    out.Put("#endif //_KYT_PDO_DEF_\n");
    out.Rule('/', 36, "/\n");

    if (!WriteFiles({{strPath, out.Data()}}, pstrError))
        return -1;
    std::copy(tbl.begin(), tbl.end(), pTbl);
    return nSlvCnt;
}

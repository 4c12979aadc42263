// Reading "init_param.txt": all lines are checked before the tables change.
#include "InitParam.h"

#include <QList>

#include <charconv>
#include <optional>

void InitParamTbl::Clear()
{
    an16OByteSize.fill(-1);
    an16IByteSize.fill(-1);
    au16SMAddr.fill({0, 0});
    au8CtrlReg.fill({0, 0});
}

namespace {

// One decimal field within [nMin, nMax]; blanks around it are allowed.
std::optional<int> Field(QByteArrayView field, int nMin, int nMax)
{
    // from_chars takes neither leading blanks nor a '+', so both are removed first. It does take a
    // '-', which leaves negative numbers to the range check.
    field = field.trimmed();
    const char *pBegin = field.data();
    const char *pEnd = pBegin + field.size();
    if (pBegin != pEnd && *pBegin == '+')
        ++pBegin;
    int nValue = 0;
    auto [pStop, ec] = std::from_chars(pBegin, pEnd, nValue);
    // Refuses an empty field, a lone '+', a number too large for int, and trailing text as in
    // "12x".
    if (pBegin == pEnd || ec != std::errc() || pStop != pEnd || nValue < nMin || nValue > nMax)
        return std::nullopt;
    return nValue;
}

} // namespace

int ReadInitParam(QByteArrayView text, InitParamTbl &tbl, QString *pstrError)
{
    tbl.Clear();
    InitParamTbl parsed;
    auto fail = [&](int nLine, const QString &strWhy) {
        if (pstrError)
            *pstrError = QStringLiteral("init_param.txt line %1: %2").arg(nLine).arg(strWhy);
        return 0;
    };

    // Field name, lowest and highest value, in file order.
    struct FieldSpec {
        const char *pszName;
        int nMin;
        int nMax;
    };
    // The order here fixes what each position of anValue means further down.
    static constexpr FieldSpec kFields[] = {
        {"slave position", 0, kInitParamSlvCnt - 1}, {"output bytes", 0, INT16_MAX}, {"input bytes", 0, INT16_MAX},
        {"SM2 start address", 0, UINT16_MAX},        {"SM3 start address", 0, UINT16_MAX},
        {"SM2 control byte", 0, UINT8_MAX},          {"SM3 control byte", 0, UINT8_MAX},
    };
    constexpr int kFieldCnt = static_cast<int>(std::size(kFields));

    qsizetype pos = 0;
    // A final '\n' starts no further line, because pos then equals the text size. A blank line in
    // between is read and fails the field count, while an empty text succeeds with no entries.
    for (int nLine = 1; nLine <= kInitParamMaxLines && pos < text.size(); ++nLine) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(pos, end - pos);
        pos = end + 1;
        // Removed before the length check, so a Windows line end does not count towards the limit.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > kInitParamMaxLineLen)
            return fail(nLine, QStringLiteral("longer than %1 characters").arg(kInitParamMaxLineLen));

        QList<QByteArrayView> fields;
        qsizetype start = 0;
        // Takes the fields that end in a comma; the append after the loop adds the rest of the
        // line, even if empty. Six commas therefore give seven fields.
        for (qsizetype comma; (comma = line.indexOf(',', start)) >= 0; start = comma + 1)
            fields.append(line.sliced(start, comma - start));
        fields.append(line.sliced(start));
        if (fields.size() != kFieldCnt) {
            return fail(nLine, QStringLiteral("%1 fields, expected %2").arg(fields.size()).arg(kFieldCnt));
        }

        int anValue[kFieldCnt];
        for (int f = 0; f < kFieldCnt; ++f) {
            auto value = Field(fields[f], kFields[f].nMin, kFields[f].nMax);
            if (!value) {
                return fail(nLine, QStringLiteral("%1 must be a number from %2 to %3")
                                       .arg(QLatin1String(kFields[f].pszName))
                                       .arg(kFields[f].nMin)
                                       .arg(kFields[f].nMax));
            }
            anValue[f] = *value;
        }
        // The ranges in kFields keep the index inside the tables and make the narrowing casts
        // lossless. If a slave position occurs twice, the later line replaces the earlier one.
        auto slv = static_cast<std::size_t>(anValue[0]);
        parsed.an16OByteSize[slv] = static_cast<int16_t>(anValue[1]);
        parsed.an16IByteSize[slv] = static_cast<int16_t>(anValue[2]);
        parsed.au16SMAddr[slv] = {static_cast<uint16_t>(anValue[3]), static_cast<uint16_t>(anValue[4])};
        parsed.au8CtrlReg[slv] = {static_cast<uint8_t>(anValue[5]), static_cast<uint8_t>(anValue[6])};
    }
    tbl = parsed;
    return 1;
}

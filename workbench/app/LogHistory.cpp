#include "LogHistory.h"

QString RepeatedLineText(const QString &strText, int nRepeat)
{
    if (nRepeat <= 1)
        return strText;
    // The count goes before a trailing line end, where it can be seen.
    QString strShown = strText;
    const bool bNewline = strShown.endsWith(QLatin1Char('\n'));
    if (bNewline)
        strShown.chop(1);
    strShown += QStringLiteral(" (repeated %1 times)").arg(nRepeat);
    if (bNewline)
        strShown += QLatin1Char('\n');
    return strShown;
}

QString DroppedLinesText(uint64_t u64Dropped)
{
    return QStringLiteral("(%1 older lines dropped; the log keeps the newest %2)").arg(u64Dropped).arg(kLogMaxLines);
}

/*
 * Checks the virtual chip's network setting in steps, from the built-in values through file access
 * and a look at the first character to a full ENI load, and returns the message of the first step
 * that fails.
 */
#include "SimNetworkCheck.h"

#include "EcatNetInfo.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Enough of the file to tell XML from the chip's own text format.
constexpr qint64 kSniffBytes = 256;

} // namespace

QString SimNetworkProblem(const QString &strValue)
{
    if (strValue.isEmpty() || strValue == QLatin1String("1") || strValue == QLatin1String("0"))
        return {};
    QFile file(strValue);
    if (!QFileInfo(strValue).isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("the network file %1 cannot be read.").arg(strValue);
    // Peeking leaves the read position alone, and trimming lets an XML file start with blank
    // lines. Content that does not begin with '<' is passed without further checks.
    if (!file.peek(kSniffBytes).trimmed().startsWith('<'))
        return {};
    CEcatNetInfo net;
    net.m_strFileName = strValue;
    EniReport report;
    if (net.LoadFromENI(&report) < 0)
        return QStringLiteral("the ENI file %1 is not usable: %2").arg(strValue, report.Text());
    if (net.GetSlvCnt() == 0)
        return QStringLiteral("the ENI file %1 lists no slaves.").arg(strValue);
    return {};
}

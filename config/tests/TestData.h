// Helpers shared by the configuration tests.
#ifndef KYT_CONFIG_TEST_DATA_H
#define KYT_CONFIG_TEST_DATA_H

#include <QByteArray>
#include <QFile>
#include <QString>

inline QString DataPath(const QString &strName)
{
    return QStringLiteral(KYT_CONFIG_TEST_DATA "/") + strName;
}

// A file that cannot be opened reads as empty, so callers that must tell the two apart check for
// existence themselves.
inline QByteArray ReadAll(const QString &strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces earlier contents; a short write also returns false.
inline bool WriteAll(const QString &strPath, const QByteArray &data)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

#endif

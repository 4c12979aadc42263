/*
 * Builds a cleaned list of candidate folders for the HTML manual and returns the first regular
 * file in them that matches a page name.
 */
#include "DocLocation.h"

#include <QDir>
#include <QFileInfo>

QStringList DocFolders(const QString &strAppDir)
{
    const QDir app(strAppDir);
    QStringList folders{
        app.filePath(QStringLiteral("../share/doc/kytzq-doc/html")),
        QStringLiteral("/usr/share/doc/kytzq-doc/html"),
        QStringLiteral("/usr/local/share/doc/kytzq-doc/html"),
        // build-ci/workbench/app/KytOxa beside build-ci/docs/html
        app.filePath(QStringLiteral("../../docs/html")),
    };
    for (QString &folder : folders)
        folder = QDir::cleanPath(folder);
    // Must follow cleanPath: for a program in /usr/bin the first entry becomes
    // /usr/share/doc/kytzq-doc/html, a duplicate of the second.
    folders.removeDuplicates();
    return folders;
}

QString FindDocPage(const QStringList &astrFolders, const QString &strPage)
{
    for (const QString &folder : astrFolders) {
        const QFileInfo page(QDir(folder).filePath(strPage));
        if (page.isFile())
            return page.absoluteFilePath();
    }
    return {};
}

/*
 * DocLocation.h - where the installed user's manual and API reference are
 * (the package kytzq-doc, or `cmake --install`), so that the Help menu can
 * open them in the desktop's browser. Plain Qt Core, tested without a window.
 */
#ifndef KYT_DOC_LOCATION_H
#define KYT_DOC_LOCATION_H

#include <QString>
#include <QStringList>

// The pages the Help menu opens, relative to the manual's folder.
inline constexpr char kDocManualPage[] = "index.html";
inline constexpr char kDocApiPage[] = "api/index.html";

// The folders that may hold the manual, first choice first: beside the
// program's own installation prefix, the system's, and the build tree's
// (a program run from its build folder).
QStringList DocFolders(const QString &strAppDir);

// The absolute path of page in the first folder that has it; empty when
// none has.
QString FindDocPage(const QStringList &astrFolders, const QString &strPage);

#endif

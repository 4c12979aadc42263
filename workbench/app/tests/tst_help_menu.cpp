// Help > "User manual" and "API reference": the installed pages found and
// handed to the desktop's browser, or a message that says where they were
// looked for.
#include "DocLocation.h"
#include "WindowBench.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

// Stands in for the desktop's browser: keeps what it was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

namespace {

void Touch(const QString &strPath)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile f(strPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html></html>");
}

} // namespace

class TestHelpMenu : public QObject {
    Q_OBJECT

private slots:
    void pagesAreFoundInTheFirstFolderThatHasThem()
    {
        QTemporaryDir tmp;
        const QString a = tmp.filePath(QStringLiteral("a")), b = tmp.filePath(QStringLiteral("b"));
        QCOMPARE(FindDocPage({a, b}, QLatin1String(kDocManualPage)), QString());
        Touch(QDir(b).filePath(QLatin1String(kDocManualPage)));
        QCOMPARE(FindDocPage({a, b}, QLatin1String(kDocManualPage)), QDir(b).filePath(QLatin1String(kDocManualPage)));
        Touch(QDir(a).filePath(QLatin1String(kDocManualPage)));
        QCOMPARE(FindDocPage({a, b}, QLatin1String(kDocManualPage)), QDir(a).filePath(QLatin1String(kDocManualPage)));
        // A folder of that name is no page.
        QDir().mkpath(QDir(a).filePath(QLatin1String(kDocApiPage)));
        QCOMPARE(FindDocPage({a}, QLatin1String(kDocApiPage)), QString());

        const QStringList folders = DocFolders(QStringLiteral("/opt/kyt/bin"));
        QCOMPARE(folders.first(), QStringLiteral("/opt/kyt/share/doc/kytzq-doc/html"));
        QVERIFY(folders.contains(QStringLiteral("/usr/share/doc/kytzq-doc/html")));
    }

    void menuEntriesOpenTheInstalledPagesInTheBrowser()
    {
        // The prefix beside the test program stands for an installation.
        const QString strHtml = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                QStringLiteral("/../share/doc/kytzq-doc/html"));
        const QString strPrefix = QDir::cleanPath(strHtml + QStringLiteral("/../../../.."));
        QDir(strPrefix + QStringLiteral("/share")).removeRecursively();

        WindowBench b;
        UrlCatcher browser;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
        auto *pManual = b.dlg->findChild<QAction *>(QStringLiteral("userManualAction"));
        auto *pApi = b.dlg->findChild<QAction *>(QStringLiteral("apiReferenceAction"));
        QVERIFY(pManual && pApi);
        QCOMPARE(pManual->text(), QStringLiteral("User manual"));
        QCOMPARE(pApi->text(), QStringLiteral("API reference"));

        // Not installed: the user is told, nothing is opened. (Run from the
        // build tree with the manual built, the build's copy is found.)
        const bool bBuilt = !FindDocPage(DocFolders(QCoreApplication::applicationDirPath()),
                                         QLatin1String(kDocManualPage)).isEmpty();
        if (!bBuilt) {
            pManual->trigger();
            QCOMPARE(b.prompt.Log().size(), std::size_t(1));
            QVERIFY(b.prompt.Log().back().strText.startsWith(QLatin1String("The user manual is not installed")));
            QVERIFY(b.prompt.Log().back().strText.contains(strHtml));
            QVERIFY(browser.urls.isEmpty());
        }

        Touch(strHtml + QStringLiteral("/index.html"));
        Touch(strHtml + QStringLiteral("/api/index.html"));
        const std::size_t nShown = b.prompt.Log().size();
        pManual->trigger();
        pApi->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDir(strPrefix + QStringLiteral("/share")).removeRecursively();
        QCOMPARE(b.prompt.Log().size(), nShown);
        QCOMPARE(browser.urls, (QList<QUrl>{QUrl::fromLocalFile(strHtml + QStringLiteral("/index.html")),
                                            QUrl::fromLocalFile(strHtml + QStringLiteral("/api/index.html"))}));
    }
};

QTEST_MAIN(TestHelpMenu)
#include "tst_help_menu.moc"

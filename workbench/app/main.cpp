// KytOxa: the workbench for the KYT-ZQ EtherCAT master chip.
//   KytOxa [--simulate[=ENI file]] [--self-test] [--screenshots=DIR]
// --simulate runs on the virtual chip (the built-in network, or the slaves
// of the ENI file), as KYT_SIMULATOR does. --self-test opens and closes the
// device and exits (SelfTest.h). --screenshots saves the pictures of the
// user's manual and exits (ScreenshotRun.h).
#include "CFwudDlg.h"
#include "CKytOxaDlg.h"
#include "CKytPerip.h"
#include "Prompt.h"
#include "ScreenshotRun.h"
#include "ScriptedPrompt.h"
#include "SelfTest.h"
#include "SimNetworkCheck.h"
#include "ToolDialogs.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Sets KYT_SIMULATOR from --simulate before the platform library opens a
// link; it reads the variable then.
void TakeSimulateOption(int argc, char **argv)
{
    static constexpr char kOption[] = "--simulate";
    for (int i = 1; i < argc; ++i) {
        const char *pszArg = argv[i];
        if (std::strcmp(pszArg, kOption) == 0)
            setenv("KYT_SIMULATOR", "1", 1);
        else if (std::strncmp(pszArg, kOption, sizeof kOption - 1) == 0 && pszArg[sizeof kOption - 1] == '=')
            setenv("KYT_SIMULATOR", pszArg + sizeof kOption, 1);
    }
}

bool HasOption(int argc, char **argv, const char *pszOption)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], pszOption) == 0)
            return true;
    return false;
}

// The value of --name=VALUE; empty when not given.
QString OptionValue(int argc, char **argv, const char *pszName)
{
    const std::size_t nLen = std::strlen(pszName);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], pszName, nLen) == 0 && argv[i][nLen] == '=')
            return QString::fromLocal8Bit(argv[i] + nLen + 1);
    return {};
}

bool Simulated()
{
    const char *pszValue = std::getenv("KYT_SIMULATOR");
    return pszValue && *pszValue && std::strcmp(pszValue, "0") != 0;
}

} // namespace

int main(int argc, char **argv)
{
    TakeSimulateOption(argc, argv);
    const bool bSelfTest = HasOption(argc, argv, "--self-test");
    const QString strShotDir = OptionValue(argc, argv, "--screenshots");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QLatin1String(kProductTitle));
    QApplication::setApplicationName(QStringLiteral("KytOxa"));
    QApplication::setApplicationVersion(QLatin1String(kAppVersion));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kytoxa/KytOxa.png")));
    QApplication::setDesktopFileName(QStringLiteral("kytoxa"));

    theApp.Reset();
    CKytOxaDlg::Options options;
    // The self-test leaves the user's settings alone, and a message box in
    // it is a failure, not a wait for someone to click.
    ScriptedPrompt selfTestPrompt;
    options.bRestoreSettings = !bSelfTest && strShotDir.isEmpty();
    options.bSimulated = Simulated();
    if (bSelfTest)
        options.pPrompt = &selfTestPrompt;
    if (options.bSimulated)
        options.strSimProblem = SimNetworkProblem(QString::fromLocal8Bit(std::getenv("KYT_SIMULATOR")));
    CKytOxaDlg dlg(theApp, options);
    ToolHooks hooks = dlg.Hooks();
    // The panel lives as long as the window, and its settings with it.
    std::unique_ptr<CKytPerip> pPerip;
    hooks.runPeripheral = [&dlg, &pPerip](QWidget *pParent) {
        if (!pPerip)
            pPerip = std::make_unique<CKytPerip>(dlg.GetPrompt(), pParent);
        pPerip->exec();
    };
    hooks.createFwUpdateDialog = [&dlg](QWidget *pParent) -> QWidget * {
        auto *pFwud = new CFwudDlg(dlg.GetPrompt(), pParent);
        pFwud->setAttribute(Qt::WA_DeleteOnClose);
        return pFwud;
    };
    dlg.SetToolHooks(std::move(hooks));
    InstallToolDialogs(dlg, theApp);
    dlg.show();
    if (bSelfTest) {
        auto *pTest = new CSelfTest(
            dlg, selfTestPrompt, std::chrono::seconds(60),
            [](const QString &strLine) { std::fprintf(stderr, "%s\n", strLine.toLocal8Bit().constData()); },
            [&dlg](int nCode) {
                // A sequence still running cannot be waited for: its thread
                // would outlive the window.
                if (dlg.IsBusy()) {
                    std::fflush(stderr);
                    std::_Exit(nCode);
                }
                QApplication::exit(nCode);
            });
        QMetaObject::invokeMethod(pTest, &CSelfTest::Start, Qt::QueuedConnection);
    }
    else if (!strShotDir.isEmpty()) {
        // The manual's pictures are made of the same window at one size.
        dlg.resize(1200, 820);
        auto *pRun = new CScreenshotRun(
            dlg, strShotDir, [](const QString &strLine) { std::fprintf(stderr, "%s\n", strLine.toLocal8Bit().constData()); },
            [](int nCode) {
                // A failed run may leave a dialog's loop or a sequence behind.
                std::fflush(stderr);
                if (nCode != 0)
                    std::_Exit(nCode);
                QApplication::exit(nCode);
            });
        QMetaObject::invokeMethod(pRun, &CScreenshotRun::Start, Qt::QueuedConnection);
    }
    else if (!options.strSimProblem.isEmpty())
        QTimer::singleShot(0, &dlg, [&dlg, &options] {
            dlg.GetPrompt().Warn(&dlg, QStringLiteral("The virtual chip will run without slaves: ") +
                                           options.strSimProblem);
        });
    return QApplication::exec();
}

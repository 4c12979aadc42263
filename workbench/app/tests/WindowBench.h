// One KytOxa main window on one virtual chip, for the window tests: controls
// found by their object names, prompts answered by a script.
#ifndef KYT_WINDOW_BENCH_H
#define KYT_WINDOW_BENCH_H

#include "CKytOxaDlg.h"
#include "ScriptedPrompt.h"
#include "VirtualBench.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

// One window on one virtual chip.
struct WindowBench {
    explicit WindowBench(kyt::sim::NetworkDescription description = kyt::sim::builtInNetwork())
        : chip(std::move(description))
    {
        app.Reset();
        CKytOxaDlg::Options options;
        options.pPrompt = &prompt;
        dlg = std::make_unique<CKytOxaDlg>(app, options);
    }
    ~WindowBench()
    {
        if (dlg->IsDeviceOpen() && !dlg->IsBusy()) {
            dlg->OnBnClickedBtnOpen();
            WaitIdle();
        }
    }

    template <typename T> T *Find(const char *pszName) const
    {
        T *p = dlg->findChild<T *>(QLatin1String(pszName));
        if (!p)
            qFatal("no control %s", pszName);
        return p;
    }
    QPushButton *Button(const char *pszName) const { return Find<QPushButton>(pszName); }
    bool WaitIdle() const
    {
        QElapsedTimer t;
        t.start();
        // Idle includes the background reads after a sequence: the slave
        // table's, and the dictionaries' names after Open.
        const auto busy = [this] { return dlg->IsBusy() || dlg->IsReadingSlaves() || dlg->IsNamingEntries(); };
        while (busy() && t.elapsed() < 30000)
            QTest::qWait(5);
        return !busy();
    }
    void Click(const char *pszName) const
    {
        Button(pszName)->click();
        QVERIFY(WaitIdle());
    }
    void Open(bool bPcie = false)
    {
        Find<QRadioButton>(bPcie ? "pcieRadio" : "usbRadio")->click();
        Click("openButton");
    }
    QStringList Log() const
    {
        QStringList lines;
        const QListWidget *pLog = Find<QListWidget>("logList");
        for (int i = 0; i < pLog->count(); ++i)
            lines << pLog->item(i)->text();
        return lines;
    }
    void ClearLog() const { Find<QListWidget>("logList")->clear(); }
    // Selects the slave selector's entry (the last is "All").
    void Select(int nIdx) const
    {
        QComboBox *pCombo = Find<QComboBox>("slaveCombo");
        pCombo->setCurrentIndex(nIdx < 0 ? pCombo->count() - 1 : nIdx);
        emit pCombo->activated(pCombo->currentIndex());
        QVERIFY(WaitIdle());
    }

    kyt::testing::VirtualBench chip;
    ScriptedPrompt prompt;
    CKytOxaApp app;
    std::unique_ptr<CKytOxaDlg> dlg;
};

#endif

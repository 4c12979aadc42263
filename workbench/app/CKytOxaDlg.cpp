// Main window: construction, layout, menus, settings and the task runner.
#include "CKytOxaDlg.h"

#include "LogHistory.h"
#include "MyNewTreeCtrl.h"
#include "QtPrompt.h"
#include "StateImages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kMinWindowWidth = 640;
constexpr int kMinWindowHeight = 480;
// Item data of the log list: the line as logged, how often it came in a
// row, and (on the note above the lines) how many older lines were dropped.
constexpr int kLogTextRole = Qt::UserRole;
constexpr int kLogRepeatRole = Qt::UserRole + 1;
// Only the note row carries this role, so a valid value under it is what tells the note from a
// logged line.
constexpr int kLogDroppedRole = Qt::UserRole + 2;

// The parent owns the button. The object name must be plain Latin-1, and lookups by name depend on
// it.
QPushButton *MakeButton(const QString &strText, const char *pszName, QWidget *pParent)
{
    auto *pBtn = new QPushButton(strText, pParent);
    pBtn->setObjectName(QLatin1String(pszName));
    return pBtn;
}

// The returned box has no parent yet: the caller must add it to a layout, which hands it to that
// layout's widget. The control itself moves into the box, whatever parent it was created with, and
// takes the spare width through its stretch of 1. An empty unit adds no second label.
QWidget *Labelled(const QString &strLabel, QWidget *pWidget, const QString &strUnit = {})
{
    auto *pBox = new QWidget;
    auto *pRow = new QHBoxLayout(pBox);
    pRow->setContentsMargins(0, 0, 0, 0);
    pRow->addWidget(new QLabel(strLabel));
    pRow->addWidget(pWidget, 1);
    if (!strUnit.isEmpty())
        pRow->addWidget(new QLabel(strUnit));
    return pBox;
}

} // namespace

// The build steps come first because ApplyControls reads the widgets, the menu actions and the
// state pixmaps they create. Stored settings are applied after the defaults so that they win, and
// UpdateData then copies the final radio and check states into the members.
CKytOxaDlg::CKytOxaDlg(CKytOxaApp &app, Options options, QWidget *pParent)
    : QMainWindow(pParent), m_app(app), m_options(options), m_PdoCfgTbl(kPdoCfgTblSize)
{
    // A prompt passed in the options is borrowed and must outlive the window. Otherwise the window
    // makes a QtPrompt and owns it, and m_pPrompt points at whichever is in use.
    if (options.pPrompt) {
        m_pPrompt = options.pPrompt;
    } else {
        m_pOwnPrompt = std::make_unique<QtPrompt>();
        m_pPrompt = m_pOwnPrompt.get();
    }
    m_au8ChipUid.fill(0xFF);
    setObjectName(QStringLiteral("CKytOxaDlg"));
    setWindowTitle(QLatin1String(kWindowCaption));
    setWindowIcon(QIcon(QStringLiteral(":/kytoxa/KytOxa.png")));

    BuildControls();
    BuildSlaveViews();
    BuildMenus();
    LoadStateImages();
    // Below this every control would still be usable, but the log and the
    // trees would vanish; the layouts alone let the window shrink further.
    setMinimumSize(minimumSizeHint().expandedTo(QSize(kMinWindowWidth, kMinWindowHeight)));
    // This size holds for a first run; RestoreSettings comes later and replaces it when a geometry
    // was stored.
    resize(1100, 720);

    // Start-up values, then whatever the last run remembered.
    m_nCycleTimeNs = ::CycleTimeNs(kCycleTimeDefaultIdx);
    for (int i = 0; i < kCycleTimeCnt; ++i)
        m_pCycleTime->addItem(CycleTimeText(i));
    // The entries must be in the list before an index can be selected, both here and in
    // RestoreSettings.
    m_pCycleTime->setCurrentIndex(kCycleTimeDefaultIdx);
    g_nSlvCntOnline = 0;
    // setChecked does not emit clicked, so none of the handlers connected to clicked run while the
    // start values are set.
    m_pUsbRadio->setChecked(true);
    m_pDcActive->setChecked(true);
    m_pPin12->setChecked(false);
    m_pMasterShift->setChecked(true);
    m_ctl.bPin12 = false;
    if (options.bRestoreSettings)
        RestoreSettings();
    UpdateData();
    ApplyControls();
}

// The cyclic exchange stops first, then the destructor blocks until a running sequence and the
// slave read have ended, since their threads may still call into this window. A task that was
// never started does not block, because waiting on an unstarted QThread returns at once. Results
// still queued for the window are dropped with it.
CKytOxaDlg::~CKytOxaDlg()
{
    m_pRunCtrl->Stop();
    if (m_pTask)
        m_pTask->wait();
    if (m_pSlaveRead) {
        StopSlaveRead();
        m_pSlaveRead->wait();
    }
}

// Creates the widgets and connects their signals, but decides nothing about what is enabled; that
// is left to ApplyControls. The trees must exist before the run controller, which takes both of
// them.
void CKytOxaDlg::BuildControls()
{
    auto *pCentral = new QWidget(this);
    setCentralWidget(pCentral);
    auto *pMain = new QHBoxLayout(pCentral);

    auto *pLeft = new QVBoxLayout;
    pMain->addLayout(pLeft);

    if (m_options.bSimulated) {
        auto *pBanner = new QLabel(tr("Virtual chip: no hardware is used"), pCentral);
        pBanner->setObjectName(QStringLiteral("virtualChipLabel"));
        pBanner->setAlignment(Qt::AlignCenter);
        pBanner->setStyleSheet(QStringLiteral("QLabel { background: #FFF3C4; color: #5A4500; border: 1px solid "
                                              "#D9B84A; padding: 3px; font-weight: bold; }"));
        pLeft->addWidget(pBanner);
    }

    // Device type, Open, Reset, Pin12.
    auto *pDevGroup = new QGroupBox(QStringLiteral("Device type"), pCentral);
    auto *pDevGrid = new QGridLayout(pDevGroup);
    m_pUsbRadio = new QRadioButton(QStringLiteral("USB"), pDevGroup);
    m_pUsbRadio->setObjectName(QStringLiteral("usbRadio"));
    m_pPcieRadio = new QRadioButton(QStringLiteral("PCIe"), pDevGroup);
    m_pPcieRadio->setObjectName(QStringLiteral("pcieRadio"));
    m_pOpenBtn = MakeButton(QStringLiteral("Open"), "openButton", pDevGroup);
    m_pResetBtn = MakeButton(QStringLiteral("Reset"), "resetButton", pDevGroup);
    m_pPin12 = new QCheckBox(QStringLiteral("Pin12 "), pDevGroup);
    m_pPin12->setObjectName(QStringLiteral("pin12Check"));
    pDevGrid->addWidget(m_pUsbRadio, 0, 0);
    pDevGrid->addWidget(m_pPcieRadio, 1, 0);
    pDevGrid->addWidget(m_pOpenBtn, 0, 1);
    pDevGrid->addWidget(m_pResetBtn, 1, 1);
    pDevGrid->addWidget(m_pPin12, 1, 2);
    pLeft->addWidget(pDevGroup);

    // Network start settings.
    auto *pNetGroup = new QGroupBox(pCentral);
    auto *pNetGrid = new QGridLayout(pNetGroup);
    m_pCycleTime = new QComboBox(pNetGroup);
    m_pCycleTime->setObjectName(QStringLiteral("cycleTimeCombo"));
    m_pDcActive = new QCheckBox(QStringLiteral("DC Active"), pNetGroup);
    m_pDcActive->setObjectName(QStringLiteral("dcActiveCheck"));
    m_pMasterShift = new QRadioButton(QStringLiteral("Master shift"), pNetGroup);
    m_pMasterShift->setObjectName(QStringLiteral("masterShiftRadio"));
    m_pBusShift = new QRadioButton(QStringLiteral("Bus shift"), pNetGroup);
    m_pBusShift->setObjectName(QStringLiteral("busShiftRadio"));
    // Each radio starts its own group: the handlers keep exactly one checked.
    m_pMasterShift->setAutoExclusive(false);
    m_pBusShift->setAutoExclusive(false);
    pNetGrid->addWidget(Labelled(QStringLiteral("CycleTime"), m_pCycleTime, QStringLiteral("ms")), 0, 0);
    pNetGrid->addWidget(m_pDcActive, 0, 1);
    pNetGrid->addWidget(m_pMasterShift, 1, 0);
    pNetGrid->addWidget(m_pBusShift, 1, 1);
    pLeft->addWidget(pNetGroup);

    // AL states.
    auto *pStateGroup = new QGroupBox(QStringLiteral("EtherCAT State"), pCentral);
    auto *pStateGrid = new QGridLayout(pStateGroup);
    m_pSlaveCombo = new QComboBox(pStateGroup);
    m_pSlaveCombo->setObjectName(QStringLiteral("slaveCombo"));
    pStateGrid->addWidget(Labelled(QStringLiteral("Slave index"), m_pSlaveCombo), 0, 0, 1, 2);
    // The order is the button number used throughout: the same index selects the caption, the
    // pixmaps and the argument of OnStateButton.
    static const char *const kStateNames[kStateBtnCnt] = {"initButton", "preopButton", "safeopButton", "opButton"};
    for (int i = 0; i < kStateBtnCnt; ++i) {
        QPushButton *pBtn = MakeButton({}, kStateNames[i], pStateGroup);
        // The button shows an image and no text, so the caption is given to screen readers and to
        // the tooltip instead.
        pBtn->setAccessibleName(StateBtnCaption(i));
        pBtn->setToolTip(StateBtnCaption(i));
        pBtn->setIconSize(QSize(kStateImageWidth, kStateImageHeight));
        pBtn->setFixedSize(kStateImageWidth + 8, kStateImageHeight + 8);
        pBtn->setFlat(true);
        m_apStateBtn[static_cast<std::size_t>(i)] = pBtn;
        // Two buttons to a row below the slave selector, which fills row 0. Button 3, for example,
        // lands in row 1 + 3 / 2 = 2, column 3 % 2 = 1.
        pStateGrid->addWidget(pBtn, 1 + i / 2, i % 2);
        connect(pBtn, &QPushButton::clicked, this, [this, i] { OnStateButton(i); });
    }
    pLeft->addWidget(pStateGroup);

    // Run and the network tools.
    auto *pToolRow = new QGridLayout;
    m_pRunBtn = MakeButton(QStringLiteral("Run"), "runButton", pCentral);
    m_pLoadEniBtn = MakeButton(QStringLiteral("Load ENI"), "loadEniButton", pCentral);
    m_pSdoBtn = MakeButton(QStringLiteral("SDO"), "sdoButton", pCentral);
    m_pReScanBtn = MakeButton(QStringLiteral("ReScan"), "rescanButton", pCentral);
    pToolRow->addWidget(m_pRunBtn, 0, 0);
    pToolRow->addWidget(m_pSdoBtn, 0, 1);
    pToolRow->addWidget(m_pLoadEniBtn, 1, 0);
    pToolRow->addWidget(m_pReScanBtn, 1, 1);
    pLeft->addLayout(pToolRow);
    pLeft->addStretch(1);

    // Log and process-data trees.
    auto *pSplit = new QSplitter(Qt::Vertical, pCentral);
    m_pLog = new QListWidget(pSplit);
    m_pLog->setObjectName(QStringLiteral("logList"));
    // Lets the list measure one row instead of each of them, which keeps a long log quick. It
    // holds as long as the rows are equally high.
    m_pLog->setUniformItemSizes(true);
    auto *pTrees = new QWidget(pSplit);
    auto *pTreeRow = new QHBoxLayout(pTrees);
    pTreeRow->setContentsMargins(0, 0, 0, 0);
    // Builds one labelled tree column. The label and the tree belong to pTrees, and the column
    // layout gets its owner when it is added to the row.
    auto makeTree = [pTrees, pTreeRow](const QString &strLabel, const char *pszName) {
        auto *pCol = new QVBoxLayout;
        pCol->addWidget(new QLabel(strLabel, pTrees));
        auto *pTree = new MyNewTreeCtrl(pTrees);
        pTree->setObjectName(QLatin1String(pszName));
        pCol->addWidget(pTree);
        pTreeRow->addLayout(pCol);
        return pTree;
    };
    m_pRxTree = makeTree(QStringLiteral("RxPDO"), "rxPdoTree");
    m_pTxTree = makeTree(QStringLiteral("TxPDO"), "txPdoTree");
    pSplit->setStretchFactor(0, 1);
    pSplit->setStretchFactor(1, 1);
    pMain->addWidget(pSplit, 1);

    m_pRunCtrl = new CPdoRunCtrl(m_pRxTree, m_pTxTree, this);
    connect(m_pRunCtrl, &CPdoRunCtrl::logLine, this, &CKytOxaDlg::AddInfo);
    connect(m_pRunCtrl, &CPdoRunCtrl::runningChanged, this, &CKytOxaDlg::OnRunningChanged);
    connect(m_pRunCtrl, &CPdoRunCtrl::linkLost, this, &CKytOxaDlg::OnLinkLost);
    m_pStats = new QLabel(this);
    m_pStats->setObjectName(QStringLiteral("cycleStatsLabel"));
    statusBar()->addWidget(m_pStats, 1);
    connect(m_pRunCtrl, &CPdoRunCtrl::statsText, m_pStats, &QLabel::setText);
    // File questions and warnings of the run controller go through the window's prompt, so a
    // prompt given in the options answers these too. The lambdas look up m_pPrompt when they are
    // called.
    m_pRunCtrl->SetPlotPrompts(
        [this](const QString &strCaption, const QString &strFilter) {
            return m_pPrompt->SaveFile(this, Prompt::FileRequest{strCaption, {}, strFilter, {}});
        },
        [this](const QString &strText) { m_pPrompt->Warn(this, strText); });
    m_pRunCtrl->SetPlotOpenChooser([this](const QString &strCaption, const QString &strFilter) {
        return m_pPrompt->OpenFile(this, Prompt::FileRequest{strCaption, {}, strFilter, {}});
    });

    m_pBusyBar = new QProgressBar(this);
    m_pBusyBar->setObjectName(QStringLiteral("busyBar"));
    // An empty range makes the bar show activity without a percentage, as the length of a sequence
    // is not known here.
    m_pBusyBar->setRange(0, 0);
    m_pBusyBar->setMaximumWidth(160);
    m_pBusyBar->setVisible(false);
    statusBar()->addPermanentWidget(m_pBusyBar);

    connect(m_pOpenBtn, &QPushButton::clicked, this, &CKytOxaDlg::OnBnClickedBtnOpen);
    connect(m_pResetBtn, &QPushButton::clicked, this, &CKytOxaDlg::OnBnClickedButton1);
    connect(m_pRunBtn, &QPushButton::clicked, this, &CKytOxaDlg::OnBnClickedBtnRun);
    connect(m_pLoadEniBtn, &QPushButton::clicked, this, &CKytOxaDlg::OnBnClickedBtnConf);
    connect(m_pReScanBtn, &QPushButton::clicked, this, &CKytOxaDlg::OnBnClickedBtnScan);
    connect(m_pSdoBtn, &QPushButton::clicked, this, &CKytOxaDlg::OnSdoButton);
    connect(m_pUsbRadio, &QRadioButton::clicked, this, &CKytOxaDlg::OnDevTypeClicked);
    connect(m_pPcieRadio, &QRadioButton::clicked, this, &CKytOxaDlg::OnDevTypeClicked);
    connect(m_pPin12, &QCheckBox::clicked, this, &CKytOxaDlg::OnPin12Clicked);
    // With auto-exclusion off, a click on a checked radio would uncheck it. Setting this one again
    // and clearing the other leaves exactly one checked after any click.
    connect(m_pMasterShift, &QRadioButton::clicked, this, [this] {
        m_pMasterShift->setChecked(true);
        m_pBusShift->setChecked(false);
    });
    connect(m_pBusShift, &QRadioButton::clicked, this, [this] {
        m_pBusShift->setChecked(true);
        m_pMasterShift->setChecked(false);
    });
    connect(m_pSlaveCombo, &QComboBox::activated, this, &CKytOxaDlg::OnSlaveSelected);
}

void CKytOxaDlg::BuildMenus()
{
    // The handlers take no arguments, so the checked flag that triggered sends is dropped. The
    // action is returned for those callers that must enable or disable it later.
    auto addAction = [this](QMenu *pMenu, const QString &strText, const char *pszName, void (CKytOxaDlg::*slot)()) {
        QAction *pAct = pMenu->addAction(strText);
        pAct->setObjectName(QLatin1String(pszName));
        connect(pAct, &QAction::triggered, this, slot);
        return pAct;
    };
    QMenu *pKyt = menuBar()->addMenu(QStringLiteral("KYT-ZQ"));
    m_pFwUpdateAct = addAction(pKyt, QStringLiteral("FW Update"), "fwUpdateAction", &CKytOxaDlg::OnKytStatus);
    QMenu *pTools = menuBar()->addMenu(QStringLiteral("Tools"));
    m_pSiiAct = addAction(pTools, QStringLiteral("SII Editor"), "siiEditorAction", &CKytOxaDlg::OnToolsSii);
    m_pPeriphralAct = addAction(pTools, QStringLiteral("Periphral"), "peripheralAction", &CKytOxaDlg::OnToolsPeriphral);
    m_pCyclicTestAct = pTools->addAction(QStringLiteral("Cyclic test"));
    m_pCyclicTestAct->setObjectName(QStringLiteral("cyclicTestAction"));
    m_pCyclicTestAct->setEnabled(false);
    m_pCodeGenAct =
        addAction(pTools, QStringLiteral("CodeGenerator"), "codeGeneratorAction", &CKytOxaDlg::OnToolsCodegenerate);
    m_pConfigureNetAct = addAction(pTools, QStringLiteral("Configure network…"), "configureNetworkAction",
                                   &CKytOxaDlg::OnToolsConfigureNetwork);
    m_pApplyEniAct = addAction(pTools, QStringLiteral("Apply ENI…"), "applyEniAction", &CKytOxaDlg::OnToolsApplyEni);
    m_pNetDiagAct = addAction(pTools, QStringLiteral("Network diagnostics…"), "netDiagAction",
                              &CKytOxaDlg::OnToolsNetDiag);
    // Recording and opening recordings need no plotted value first.
    QAction *pPlotWnd = pTools->addAction(QStringLiteral("Plot window…"));
    pPlotWnd->setObjectName(QStringLiteral("plotWindowAction"));
    connect(pPlotWnd, &QAction::triggered, this, [this] { m_pRunCtrl->ShowPlotWindow(); });
    m_pPdoSizeAct = addAction(pTools, QStringLiteral("Update Pdo size info"), "updatePdoSizeAction",
                              &CKytOxaDlg::OnToolsUpdatepdosizeinfo);
    m_pBoardFwAct =
        addAction(pTools, QStringLiteral("Update 3K3M FW"), "boardFirmwareAction", &CKytOxaDlg::OnToolsUpdate3k3mfw);
    QMenu *pHelp = menuBar()->addMenu(QStringLiteral("Help"));
    addAction(pHelp, QStringLiteral("User manual"), "userManualAction", &CKytOxaDlg::OnHelpManual);
    addAction(pHelp, QStringLiteral("API reference"), "apiReferenceAction", &CKytOxaDlg::OnHelpApiReference);
    pHelp->addSeparator();
    m_pAboutAct = addAction(pHelp, QStringLiteral("關於 KytOxa(&A)..."), "aboutAction", &CKytOxaDlg::OnAbout);
}

// Fetches each image once, three kinds per button, so that ApplyControls can run often without
// producing them again.
void CKytOxaDlg::LoadStateImages()
{
    for (int i = 0; i < kStateBtnCnt; ++i) {
        for (StateImage kind : {StateImage::Normal, StateImage::Current, StateImage::Error})
            m_aStateImg[static_cast<std::size_t>(i)][static_cast<std::size_t>(kind)] = StateImagePixmap(i, kind);
    }
}

// nBtn must lie between 0 and kStateBtnCnt - 1; the array access does not check it.
QPixmap CKytOxaDlg::StatePixmap(int nBtn, StateImage kind) const
{
    return m_aStateImg[static_cast<std::size_t>(nBtn)][static_cast<std::size_t>(kind)];
}

// Changes widgets only, so UpdateData has to follow for the members to agree. A missing key falls
// back to the same default the constructor set.
void CKytOxaDlg::RestoreSettings()
{
    QSettings settings;
    if (const QByteArray geometry = settings.value(QStringLiteral("window/geometry")).toByteArray();
        !geometry.isEmpty())
        restoreGeometry(geometry);
    // Type 1 selects PCIe and any other number USB. Checking one radio clears the other, because
    // these two keep Qt's auto-exclusion.
    const int nDevType = settings.value(QStringLiteral("device/type"), 0).toInt();
    (nDevType == 1 ? m_pPcieRadio : m_pUsbRadio)->setChecked(true);
    const int nCycle = settings.value(QStringLiteral("network/cycleTimeIndex"), kCycleTimeDefaultIdx).toInt();
    // An index outside the current list is ignored and the default entry stays selected.
    if (nCycle >= 0 && nCycle < kCycleTimeCnt)
        m_pCycleTime->setCurrentIndex(nCycle);
    m_pDcActive->setChecked(settings.value(QStringLiteral("network/dcActive"), true).toBool());
    const bool bMaster = settings.value(QStringLiteral("network/masterShift"), true).toBool();
    // Both radios are set because this pair does not exclude each other by itself.
    m_pMasterShift->setChecked(bMaster);
    m_pBusShift->setChecked(!bMaster);
}

// The keys and their meaning must match RestoreSettings. Only the master shift is stored, since
// the bus shift is read back as its opposite. The cycle time is stored as a list position, so
// reordering the list would change what a stored value selects.
void CKytOxaDlg::SaveSettings() const
{
    QSettings settings;
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("device/type"), m_pPcieRadio->isChecked() ? 1 : 0);
    settings.setValue(QStringLiteral("network/cycleTimeIndex"), m_pCycleTime->currentIndex());
    settings.setValue(QStringLiteral("network/dcActive"), m_pDcActive->isChecked());
    settings.setValue(QStringLiteral("network/masterShift"), m_pMasterShift->isChecked());
}

// Copies the link type and the DC choice from the widgets to the members. The link type uses the
// same 0 and 1 as the stored setting.
void CKytOxaDlg::UpdateData()
{
    m_nDevType = m_pPcieRadio->isChecked() ? 1 : 0;
    m_bDcActive = m_pDcActive->isChecked();
}

// Derives the enabled states, captions and state images from m_ctl, the busy flag, the network
// flag and the tool hooks. It keeps nothing of its own, so it can be called repeatedly, and it
// must be called after any of those inputs changes or the window shows the old state.
void CKytOxaDlg::ApplyControls()
{
    const MainControls &c = m_ctl;
    m_pOpenBtn->setEnabled(c.bOpenBtn);
    m_pOpenBtn->setText(c.OpenText());
    m_pResetBtn->setEnabled(c.bReset);
    // The GPIO word is read, changed and written back: never beside a
    // sequence or the cyclic exchange, which use the same bridge.
    m_pPin12->setEnabled(c.bPin12 && !m_bBusy && !c.bRunning);
    m_pRunBtn->setEnabled(c.bRun);
    m_pRunBtn->setText(c.RunText());
    m_pLoadEniBtn->setEnabled(c.bLoadEni);
    // A tool whose hook is not set stays disabled, whatever the device state allows.
    m_pSdoBtn->setEnabled(c.bSdo && m_hooks.runSdoDialog);
    m_pReScanBtn->setEnabled(c.bReScan);
    m_pCycleTime->setEnabled(c.bCycleTime);
    m_pDcActive->setEnabled(c.bDcActive);
    m_pMasterShift->setEnabled(c.bShiftRadios);
    m_pBusShift->setEnabled(c.bShiftRadios);
    m_pSlaveCombo->setEnabled(c.bSlaveCombo);
    // The link cannot change under an open device, nor while Open runs.
    m_pUsbRadio->setEnabled(!c.bDeviceOpen && !m_bBusy);
    m_pPcieRadio->setEnabled(!c.bDeviceOpen && !m_bBusy);
    for (int i = 0; i < kStateBtnCnt; ++i) {
        QPushButton *pBtn = m_apStateBtn[static_cast<std::size_t>(i)];
        pBtn->setEnabled(c.bStateBtns);
        pBtn->setIcon(QIcon(StatePixmap(i, c.images[static_cast<std::size_t>(i)])));
    }
    // The firmware dialog depends on its hook alone and is offered without an open device as well.
    m_pFwUpdateAct->setEnabled(static_cast<bool>(m_hooks.createFwUpdateDialog));
    m_pSiiAct->setEnabled(c.bSiiEditor && m_hooks.runSiiEditor);
    m_pPeriphralAct->setEnabled(c.bPeriphral && m_hooks.runPeripheral);
    m_pCodeGenAct->setEnabled(c.bCodeGen && m_hooks.runCodeGenerator);
    m_pConfigureNetAct->setEnabled(c.bDeviceOpen);
    m_pApplyEniAct->setEnabled(c.bDeviceOpen);
    m_pNetDiagAct->setEnabled(c.bDeviceOpen && m_bNetReady && m_hooks.showNetDiag);
}

// Replaces the whole set of hooks. Applying the controls again is what enables the entries whose
// hooks have just arrived.
void CKytOxaDlg::SetToolHooks(ToolHooks hooks)
{
    m_hooks = std::move(hooks);
    ApplyControls();
}

// Must run on the window's thread; workers come here through WorkerLog. A line equal to the last
// one raises that row's count instead of adding a row: the same text three times in a row gives
// one row with count 3, while A, B, A gives three rows.
void CKytOxaDlg::AddInfo(const QString &strText)
{
    const int nCount = m_pLog->count();
    QListWidgetItem *pLast = nCount > 0 ? m_pLog->item(nCount - 1) : nullptr;
    // The comparison uses the stored text, because the visible text changes once a count is added.
    // The note has no stored text, which reads as an empty string, so it is excluded before an
    // empty line could match it.
    if (pLast && !pLast->data(kLogDroppedRole).isValid() && pLast->data(kLogTextRole).toString() == strText) {
        const int nRepeat = pLast->data(kLogRepeatRole).toInt() + 1;
        pLast->setData(kLogRepeatRole, nRepeat);
        pLast->setText(RepeatedLineText(strText, nRepeat));
    } else {
        auto *pItem = new QListWidgetItem(strText);
        pItem->setData(kLogTextRole, strText);
        pItem->setData(kLogRepeatRole, 1);
        m_pLog->addItem(pItem);
        // Only a new row can exceed the limit; a repeat leaves the row count alone.
        TrimLog();
    }
    m_pLog->setCurrentRow(m_pLog->count() - 1);
}

// Keeps at most kLogMaxLines rows of log, plus one note at the top that counts what was removed.
// The note appears with the first removal and is not counted as a line.
void CKytOxaDlg::TrimLog()
{
    QListWidgetItem *pNote = m_pLog->item(0);
    if (pNote && !pNote->data(kLogDroppedRole).isValid())
        pNote = nullptr;
    const int nLines = m_pLog->count() - (pNote ? 1 : 0);
    if (nLines <= kLogMaxLines)
        return;
    if (!pNote) {
        pNote = new QListWidgetItem;
        // Setting the role, even to zero, is what marks this row as the note for the next call and
        // for AddInfo.
        pNote->setData(kLogDroppedRole, qulonglong{0});
        pNote->setForeground(palette().placeholderText());
        m_pLog->insertItem(0, pNote);
    }
    // Row 0 is the note, so the oldest line is at row 1, and after each removal the next oldest
    // moves there. takeItem hands over ownership, hence the delete.
    for (int i = kLogMaxLines; i < nLines; ++i)
        delete m_pLog->takeItem(1);
    // Adds this round to the running total: a note at 7 with one line over the limit becomes 8. A
    // row that stood for several repeats counts as one.
    const qulonglong u64Dropped = pNote->data(kLogDroppedRole).toULongLong() + static_cast<qulonglong>(nLines - kLogMaxLines);
    pNote->setData(kLogDroppedRole, u64Dropped);
    pNote->setText(DroppedLinesText(u64Dropped));
}

// The returned function may be called from a worker thread. It posts a copy of the line to the
// window's event queue, so the list is touched by the window's thread only and lines from one
// thread keep their order.
LogFn CKytOxaDlg::WorkerLog()
{
    // The destructor waits for the sequence's thread, so the window outlives
    // every call; a QPointer would be read on the worker thread.
    return [this](const QString &strLine) {
        QMetaObject::invokeMethod(this, [this, strLine] { AddInfo(strLine); }, Qt::QueuedConnection);
    };
}

// Takes ownership of a thread that has not been started and returns without waiting for it. finish
// runs later on the window's thread, once the work has ended; for a refused request it does not
// run at all.
void CKytOxaDlg::StartTask(QThread *pThread, std::function<void()> finish)
{
    if (m_pTask) {
        // One library sequence at a time: the handlers refuse clicks while
        // busy, so this only guards against a caller that forgot to.
        delete pThread;
        AddInfo(tr("Busy with the device: the request was refused"));
        return;
    }
    SetBusy(true);
    m_pTask = pThread;
    // finished is queued to the window after every log line the work posted.
    connect(pThread, &QThread::finished, this, [this, pThread, finish = std::move(finish)] {
        pThread->deleteLater();
        // The task pointer and the busy flag are cleared before finish runs, so that finish may
        // itself call StartTask for a follow-up sequence without being refused.
        m_pTask = nullptr;
        SetBusy(false);
        m_lastWorkTime = *m_pWorkTime;
        const auto start = std::chrono::steady_clock::now();
        finish();
        // SetBusy(false) already applied the controls, but finish may have changed the state they
        // are derived from.
        ApplyControls();
        m_lastApplyTime = std::chrono::steady_clock::now() - start;
        // If finish started another sequence the window is busy again, and the signal waits for
        // the end of that one.
        if (!m_bBusy)
            emit TaskFinished();
    });
    if (m_pSlaveRead) {
        // The table's read yields: it stops after the slave it is reading
        // and the click's sequence starts as it ends.
        StopSlaveRead();
        // The task pointer and the busy flag are already set, so further requests are refused
        // while the thread waits to be started.
        m_bTaskWaitsForSlaveRead = true;
        return;
    }
    pThread->start();
}

// For the start of a handler: true means the click was refused, with a message shown for four
// seconds, and the handler must return.
bool CKytOxaDlg::RefuseWhileBusy()
{
    if (!m_bBusy)
        return false;
    statusBar()->showMessage(tr("Busy with the device: try again when it is done"), 4000);
    return true;
}

void CKytOxaDlg::SetBusy(bool bBusy)
{
    // Busy is a flag, not a count: two calls with true are undone by one with false. Ignoring a
    // repeated value also keeps the override cursor balanced, because Qt stacks these cursors and
    // each one set needs its own restore.
    if (bBusy == m_bBusy)
        return;
    m_bBusy = bBusy;
    m_pBusyBar->setVisible(bBusy);
    if (bBusy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
    ApplyControls();
    emit BusyChanged(bBusy);
}

// Closing can take several passes. While something still uses the device the event is ignored, and
// close is requested again when that has ended; only a pass that finds nothing running closes the
// device and accepts. A running sequence is the exception: the user has to close again.
void CKytOxaDlg::closeEvent(QCloseEvent *pEvent)
{
    // When a sequence is already waiting behind the slave read, the busy branch below refuses the
    // close instead.
    if (m_pSlaveRead && !m_bBusy) {
        // Closes as soon as the table's read has stopped.
        StopSlaveRead();
        m_bCloseAfterSlaveRead = true;
        pEvent->ignore();
        return;
    }
    if (m_bBusy) {
        // A sequence is talking to the chip; closing now would cut it off.
        pEvent->ignore();
        statusBar()->showMessage(tr("Busy with the device: close again when it is done"), 4000);
        return;
    }
    // A close that first has to stop the cyclic worker comes through here twice and stores the
    // settings both times.
    if (m_options.bRestoreSettings)
        SaveSettings();
    if (m_bDeviceOpen && m_pRunCtrl->Worker().IsThreadAlive()) {
        // Busy while the worker's last pass is handled, so no click starts
        // a sequence beside the close; the close goes on when it has ended.
        SetBusy(true);
        pEvent->ignore();
        m_pRunCtrl->StopThen([this] {
            // Busy must be cleared before close, or the new close event would be refused by the
            // busy branch.
            SetBusy(false);
            close();
        });
        return;
    }
    if (m_bDeviceOpen) {
        SetBusy(true);
        // Runs directly on the window's thread, so the log lines go straight to AddInfo, and the
        // window does not respond until the device is closed.
        RunClose(m_bNetReady, [this](const QString &strLine) { AddInfo(strLine); });
        SetBusy(false);
        // With the flags cleared, a later close event does not close the device a second time.
        m_bDeviceOpen = false;
        m_bNetReady = false;
    }
    pEvent->accept();
}

/*
 * Lets the user read and write single CoE objects of a slave and browse its object dictionary.
 * Read and Write parse the entry fields into a Target, run one SDO transfer on the window thread
 * and put each call and its result in the log. Get OD reads the dictionary on a worker thread,
 * whose rows reach the shared ObjDictStore and the list as queued calls. The stored rows then
 * steer later transfers: they tell the type, length and range of a value and the likely reason of
 * a refusal. m_pFetch holds the one worker that may exist, either that fetch or the lookup after a
 * failed transfer, and closing the dialog waits for it.
 */
#include "CSDODLG.h"

#include "KytUsrDriver.h"
#include "QtPrompt.h"
#include "SdoRequest.h"
#include "SdoText.h"
#include "kyt/services/CoeDictionary.h"
#include "kyt/services/Sdo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The combo lists subindices 0 to 7, so an item's position is its subindex; OnNMClickListObject
// relies on that.
constexpr int kSubIndexItems = 8;

namespace svc = kyt::services;

QStringList RowCells(int nRow, const ObjDictRow &row)
{
    return OdRowCells(nRow, row.u16Index, row.u8SubIdx, row.u16DataType, row.u16BitLength, row.u16ObjAccess,
                      row.strName);
}

// Puts the bytes together low byte first, the order CoE uses: 34 12 00 00 00 00 00 00 gives
// 0x1234. All eight bytes count, so callers zero the array before they fill in a shorter value.
uint64_t Load64(const std::array<uint8_t, 8> &data)
{
    uint64_t u64 = 0;
    for (std::size_t i = 0; i < data.size(); ++i)
        u64 |= uint64_t{data[i]} << (8 * i);
    return u64;
}

} // namespace

// The store, and a prompt passed in, are only referenced and must outlive the dialog. Without a
// prompt the dialog makes a QtPrompt and owns it.
CSDODLG::CSDODLG(ObjDictStore &store, QWidget *pParent, Prompt *pPrompt)
    : QDialog(pParent), m_store(store), m_pPrompt(pPrompt)
{
    if (!m_pPrompt) {
        m_pOwnPrompt = std::make_unique<QtPrompt>();
        m_pPrompt = m_pOwnPrompt.get();
    }
    setObjectName(QStringLiteral("sdoDialog"));
    setWindowTitle(QStringLiteral("SDO"));
    BuildControls();
}

// The worker's hooks use this object, so the destructor blocks until the thread has ended. It
// deletes the thread itself, because the finished handler that would normally do so can no longer
// run. A failure lookup does not poll the cancel flag and is waited for to its end.
CSDODLG::~CSDODLG()
{
    CancelFetch();
    if (m_pFetch) {
        m_pFetch->wait();
        delete m_pFetch;
    }
}

// Runs once, from the constructor. The combos stay empty here; OnInitDialog fills them, as the
// slave count may differ from one run to the next.
void CSDODLG::BuildControls()
{
    m_pObjList = new QTreeWidget(this);
    m_pObjList->setObjectName(QStringLiteral("objectList"));
    m_pObjList->setRootIsDecorated(false);
    m_pObjList->setUniformRowHeights(true);
    m_pObjList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pObjList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pObjList->setAlternatingRowColors(true);
    m_pObjList->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Index"), QStringLiteral("Sub"),
                                 QStringLiteral("Length"), QStringLiteral("Type"), QStringLiteral("Access"),
                                 QStringLiteral("Name")});
    m_pObjList->setMinimumSize(640, 300);
    connect(m_pObjList, &QTreeWidget::itemClicked, this, [this] { OnNMClickListObject(); });

    m_pLog = new QListWidget(this);
    m_pLog->setObjectName(QStringLiteral("logList"));
    m_pLog->setMinimumHeight(120);

    m_pSlave = new QComboBox(this);
    m_pSlave->setObjectName(QStringLiteral("slaveCombo"));
    connect(m_pSlave, &QComboBox::currentIndexChanged, this, [this](int nIdx) { ShowOd(nIdx); });

    m_pGetOd = new QPushButton(QStringLiteral("Get OD"), this);
    m_pGetOd->setObjectName(QStringLiteral("getOdButton"));
    connect(m_pGetOd, &QPushButton::clicked, this, &CSDODLG::OnBnClickedBtnGetod);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QStringLiteral("odProgress"));
    m_pProgress->setVisible(false);
    m_pCancelFetch = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancelFetch->setObjectName(QStringLiteral("odCancelButton"));
    m_pCancelFetch->setVisible(false);
    connect(m_pCancelFetch, &QPushButton::clicked, this, &CSDODLG::CancelFetch);

    m_pIndex = new QLineEdit(this);
    m_pIndex->setObjectName(QStringLiteral("indexEdit"));
    // Subindices above 7 exist; they are typed in or taken from a clicked line.
    m_pSubIndex = new QComboBox(this);
    m_pSubIndex->setObjectName(QStringLiteral("subIndexCombo"));
    m_pSubIndex->setEditable(true);
    // The validator leaves an empty field possible, so RequestTarget still parses the text before
    // it is used.
    m_pSubIndex->setValidator(new QIntValidator(0, 255, m_pSubIndex));
    m_pByteLen = new QComboBox(this);
    m_pByteLen->setObjectName(QStringLiteral("byteLengthCombo"));
    m_pValue = new QLineEdit(this);
    m_pValue->setObjectName(QStringLiteral("valueEdit"));
    m_pHex = new QCheckBox(QStringLiteral("Hex"), this);
    m_pHex->setObjectName(QStringLiteral("hexCheck"));
    // Connected to clicked, not toggled: only the user's click converts the value, a change of the
    // box by code would not.
    connect(m_pHex, &QCheckBox::clicked, this, &CSDODLG::OnBnClickedChkHexSdo);
    m_pRead = new QPushButton(QStringLiteral("Read"), this);
    m_pRead->setObjectName(QStringLiteral("readButton"));
    // Read is an upload in CoE terms, from the slave to the master, and Write a download; the
    // handlers' names run the other way.
    connect(m_pRead, &QPushButton::clicked, this, &CSDODLG::OnBnClickedBtnSdoDown);
    m_pWrite = new QPushButton(QStringLiteral("Write"), this);
    m_pWrite->setObjectName(QStringLiteral("writeButton"));
    connect(m_pWrite, &QPushButton::clicked, this, &CSDODLG::OnBnClickedBtnSdoUp);

    auto *pSide = new QGridLayout;
    // r is the current grid row; it moves on with the last widget of each row, so a label and its
    // field share one.
    int r = 0;
    pSide->addWidget(new QLabel(QStringLiteral("Slave index"), this), r, 0);
    pSide->addWidget(m_pSlave, r++, 1);
    pSide->addWidget(m_pGetOd, r++, 0, 1, 2);
    pSide->addWidget(m_pProgress, r, 0);
    pSide->addWidget(m_pCancelFetch, r++, 1);
    pSide->addWidget(new QLabel(QStringLiteral("Index     0x"), this), r, 0);
    pSide->addWidget(m_pIndex, r++, 1);
    pSide->addWidget(new QLabel(QStringLiteral("Sub Index"), this), r, 0);
    pSide->addWidget(m_pSubIndex, r++, 1);
    pSide->addWidget(new QLabel(QStringLiteral("Byte length"), this), r, 0);
    pSide->addWidget(m_pByteLen, r++, 1);
    auto *pValueBox = new QGroupBox(QStringLiteral("Value"), this);
    auto *pValueLayout = new QGridLayout(pValueBox);
    pValueLayout->addWidget(m_pValue, 0, 0, 1, 2);
    pValueLayout->addWidget(m_pHex, 1, 0);
    pValueLayout->addWidget(m_pRead, 2, 0);
    pValueLayout->addWidget(m_pWrite, 2, 1);
    pSide->addWidget(pValueBox, r++, 0, 1, 2);
    // The empty row below the last widget takes the spare height and keeps the controls at the
    // top.
    pSide->setRowStretch(r, 1);

    auto *pTop = new QHBoxLayout;
    pTop->addWidget(m_pObjList, 1);
    pTop->addLayout(pSide);
    auto *pMain = new QVBoxLayout(this);
    pMain->addLayout(pTop, 1);
    pMain->addWidget(m_pLog);
    resize(1000, 620);
}

// Each run fills the combos afresh from m_u8SlvCnt, which must be set before. The log, the index,
// the value and the Hex box keep what the last run left.
int CSDODLG::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void CSDODLG::OnInitDialog()
{
    // Clearing and filling the slave combo changes its current index, and each change would call
    // ShowOd. The signals stay blocked to the end of the function, and ShowOd is called once by
    // hand instead.
    const QSignalBlocker block(m_pSlave);
    m_pSlave->clear();
    m_pSubIndex->clear();
    m_pByteLen->clear();
    for (int i = 0; i < m_u8SlvCnt; ++i)
        m_pSlave->addItem(QString::asprintf("%d", i));
    for (int i = 0; i < kSubIndexItems; ++i)
        m_pSubIndex->addItem(QString::asprintf("%d", i));
    for (int nSize : {1, 2, 4, 8})
        m_pByteLen->addItem(QString::asprintf("%d", nSize));
    // Without slaves the combos select nothing. SelectedSlave then gives -1, on which Get OD, Read
    // and Write stop with a log line.
    const int nSel = m_u8SlvCnt != 0 ? 0 : -1;
    m_pSlave->setCurrentIndex(nSel);
    m_pSubIndex->setCurrentIndex(nSel);
    m_pByteLen->setCurrentIndex(nSel);

    SetColumnWidths();
    ShowOd(0);
}

void CSDODLG::SetColumnWidths()
{
    // Column widths in 42nds of the list's width.
    const int nUnit = std::max(1, m_pObjList->viewport()->width() / 42);
    // The shares add up to 42. A list 840 pixels wide has a unit of 20, so the name column gets
    // 400 pixels and the number column 40.
    const int anUnits[] = {2, 4, 2, 3, 7, 4, 20};
    for (int c = 0; c < 7; ++c)
        m_pObjList->setColumnWidth(c, anUnits[c] * nUnit);
}

void CSDODLG::showEvent(QShowEvent *pEvent)
{
    QDialog::showEvent(pEvent);
    // The list has its real width only now.
    SetColumnWidths();
}

// Lines are added in the store's order, so a line's position is its row number in the store.
// OnNMClickListObject finds the clicked row by that.
void CSDODLG::ShowOd(int nSlv)
{
    m_pObjList->clear();
    const auto rows = m_store.Rows(nSlv);
    QList<QTreeWidgetItem *> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        items << new QTreeWidgetItem(RowCells(static_cast<int>(r), rows[r]));
    m_pObjList->addTopLevelItems(items);
}

// nRow must be the row's place in the store, and rows must come in store order, for the list and
// the store to stay in step.
void CSDODLG::AddRowLine(int nRow, const ObjDictRow &row)
{
    m_pObjList->addTopLevelItem(new QTreeWidgetItem(RowCells(nRow, row)));
}

void CSDODLG::AddInfo(const QString &strLine)
{
    m_pLog->addItem(strLine);
    // Making the new line current scrolls the log down to it.
    m_pLog->setCurrentRow(m_pLog->count() - 1);
}

int CSDODLG::SelectedSlave() const
{
    // Slaves are listed from 0 on without gaps, so the position is the slave number; -1 means none
    // is selected.
    return m_pSlave->currentIndex();
}

int CSDODLG::Size() const
{
    // With nothing selected the index is -1; it is raised to 0, which gives the size of the first
    // entry.
    return SdoSizeOfSel(std::max(0, m_pByteLen->currentIndex()));
}

// Serves both workers, the dictionary fetch and the lookup in ReportFailure. Disabling these
// controls keeps a second transfer or worker from starting and the shown slave from changing.
// Cancel is enabled anew each time, since CancelFetch disables it.
void CSDODLG::SetFetching(bool bFetching)
{
    for (QWidget *p : std::initializer_list<QWidget *>{m_pGetOd, m_pSlave, m_pRead, m_pWrite})
        p->setEnabled(!bFetching);
    m_pProgress->setVisible(bFetching);
    m_pCancelFetch->setVisible(bFetching);
    m_pCancelFetch->setEnabled(bFetching);
}

void CSDODLG::OnBnClickedBtnGetod()
{
    // Not null while either worker exists; starting another would lose the pointer to the running
    // one.
    if (m_pFetch)
        return;
    const int nSlv = SelectedSlave();
    if (nSlv < 0) {
        AddInfo(QStringLiteral("No slave to read the object dictionary from"));
        return;
    }
    m_pObjList->clear();
    // The old rows go before the fetch starts, so a cancelled or failed fetch leaves only the rows
    // it delivered itself.
    m_store.Clear(nSlv);
    m_bStoreFull = false;
    // Must be reset before the thread starts: a flag left by an earlier cancel would stop the new
    // fetch at its first poll.
    m_bCancel = false;
    // A range of 0 to 0 makes the bar a busy indicator until the first progress report brings the
    // total.
    m_pProgress->setRange(0, 0);
    m_pProgress->setValue(0);
    SetFetching(true);

    // Rows and progress cross to the window thread as queued calls; the
    // store and the list are touched there only.
    QPointer<CSDODLG> self(this);
    svc::DictionaryHooks hooks;
    // Called on the worker for each object. The rows are built there and moved into the queued
    // call, so the two threads share no row data.
    hooks.object = [this, self, nSlv](svc::CoeObject &&object) {
        std::vector<ObjDictRow> rows;
        for (const svc::CoeEntry &e : object.entries) {
            // Gaps in records and empty entries are not listed.
            if (e.listed())
                rows.push_back({object.u16Index, e.u8SubIndex, e.u16DataType, e.u16BitLength, e.u16Access,
                                QString::fromLatin1(svc::listName(object, e))});
        }
        QMetaObject::invokeMethod(this, [this, self, nSlv, rows = std::move(rows)] {
            if (!self)
                return;
            for (const ObjDictRow &row : rows) {
                // Taken before Append, the count is the position the new row will get.
                const int nRow = m_store.RowCnt(nSlv);
                // At the row cap the rest of this batch is dropped. Batches still queued end here
                // too, and m_bStoreFull keeps the log to one message per fetch.
                if (!m_store.Append(nSlv, row)) {
                    if (!m_bStoreFull)
                        AddInfo(QStringLiteral("The object list holds %1 rows; the rest is not shown")
                                    .arg(ObjDictStore::kRowCap));
                    m_bStoreFull = true;
                    return;
                }
                // The store takes the row in any case; the list shows it only if its slave is the
                // selected one.
                if (SelectedSlave() == nSlv)
                    AddRowLine(nRow, row);
            }
        }, Qt::QueuedConnection);
    };
    hooks.progress = [this](int nDone, int nTotal) {
        QMetaObject::invokeMethod(this, [this, nDone, nTotal] {
            // At least 1, because a total of 0 would turn the bar back into a busy indicator.
            m_pProgress->setRange(0, std::max(nTotal, 1));
            m_pProgress->setValue(nDone);
        }, Qt::QueuedConnection);
    };
    // Polled on the worker while the window thread sets the flag, hence the atomic load.
    hooks.cancelled = [this] { return m_bCancel.load(); };

    // Shared by the thread, which writes it, and the finished handler, which reads it after the
    // thread's work is done; neither has to outlive the other.
    auto pResult = std::make_shared<svc::DictionaryResult>();
    const auto u8Slv = static_cast<uint8_t>(nSlv);
    m_pFetch = QThread::create([u8Slv, hooks, pResult] { *pResult = svc::readDictionary(u8Slv, hooks); });
    // The signal comes from the worker, so this handler is queued to the window thread behind the
    // rows already posted. The row counts it reports are therefore final.
    connect(m_pFetch, &QThread::finished, this, [this, nSlv, pResult] {
        m_pFetch->deleteLater();
        m_pFetch = nullptr;
        if (pResult->end == svc::DictionaryEnd::Failed)
            AddInfo(QStringLiteral("Get OD: %1; %2 rows kept")
                        .arg(QString::fromStdString(svc::dictionaryFailureText(static_cast<uint8_t>(nSlv), *pResult)))
                        .arg(m_store.RowCnt(nSlv)));
        // Also hides the progress bar and enables the controls after a failure; the last argument
        // is true only for a cancelled fetch.
        FetchFinished(nSlv, pResult->nObjects, pResult->nDone, pResult->end == svc::DictionaryEnd::Cancelled);
        // Completes a close that reject() put off. The exchange clears the request, so the next
        // fetch does not close the dialog.
        if (std::exchange(m_bCloseWhenStopped, false))
            QDialog::reject();
    });
    m_pFetch->start();
}

// Adds a log line only for a cancelled fetch; a failure has been logged by the caller, and success
// adds none.
void CSDODLG::FetchFinished(int nSlv, int nObjects, int nDone, bool bCancelled)
{
    SetFetching(false);
    if (bCancelled)
        AddInfo(QStringLiteral("Get OD cancelled after %1 of %2 objects; %3 rows kept")
                    .arg(nDone)
                    .arg(nObjects)
                    .arg(m_store.RowCnt(nSlv)));
}

// Only asks: the worker goes on until it next polls the flag. The disabled button shows that the
// request was made.
void CSDODLG::CancelFetch()
{
    m_bCancel = true;
    if (m_pCancelFetch)
        m_pCancelFetch->setEnabled(false);
}

void CSDODLG::reject()
{
    // The worker still reports to this dialog: it is asked to stop, and the
    // dialog closes when it has, after its last queued rows.
    if (m_pFetch) {
        // During a failure lookup the flag has no effect; the dialog then closes after the lookup
        // has ended and its message was shown.
        CancelFetch();
        m_bCloseWhenStopped = true;
        return;
    }
    QDialog::reject();
}

// Checks slave, index and subindex in that order and stops at the first that fails. An empty
// result has already been reported, so callers just return. pszWhat completes the message, as in
// "nothing read" or "nothing written".
std::optional<CSDODLG::Target> CSDODLG::RequestTarget(const char *pszWhat)
{
    const int nSlv = SelectedSlave();
    if (nSlv < 0) {
        AddInfo(QStringLiteral("No slave selected"));
        return std::nullopt;
    }
    const auto u16Index = ParseSdoIndex(m_pIndex->text());
    if (!u16Index) {
        Refuse(QStringLiteral("Index \"%1\" is not a hexadecimal object index from 0 to FFFF; nothing %2")
                   .arg(m_pIndex->text(), QLatin1String(pszWhat)));
        return std::nullopt;
    }
    const auto u8Sub = ParseSdoSubIndex(m_pSubIndex->currentText());
    if (!u8Sub) {
        Refuse(QStringLiteral("Subindex \"%1\" is not a number from 0 to 255; nothing %2")
                   .arg(m_pSubIndex->currentText(), QLatin1String(pszWhat)));
        return std::nullopt;
    }
    return Target{nSlv, *u16Index, *u8Sub};
}

void CSDODLG::Refuse(const QString &strText)
{
    // Logged first, so the line is already in the log while the message box is open.
    AddInfo(strText);
    m_pPrompt->Warn(this, strText, QStringLiteral("SDO"));
}

// Explains a failed transfer by the abort code the slave probably sent. With fetched rows the
// answer is immediate; otherwise a worker asks the slave and this method returns before the
// message appears.
void CSDODLG::ReportFailure(bool bWrite, const Target &t, int nSize, int32_t nRet)
{
    // The chip passes no abort code on; the slave's dictionary tells which
    // one it sent: the fetched one, else the slave's own.
    const std::size_t nBytes = bWrite ? static_cast<std::size_t>(nSize) : 0;
    const std::span<const ObjDictRow> rows = m_store.Rows(t.nSlv);
    if (!rows.empty()) {
        uint8_t u8State = 0;
        // Any result but 1 counts as failure, and the state is passed on as 0 whatever the call
        // left in the variable.
        if (KYT_EcatStateGet(static_cast<uint8_t>(t.nSlv), &u8State) != 1)
            u8State = 0;
        const uint32_t u32Abort =
            svc::SdoLikelyAbort(SdoFactsOf(rows, t.u16Index, t.u8SubIdx), u8State, bWrite, nBytes);
        Refuse(SdoFailureText(bWrite, t.nSlv, t.u16Index, t.u8SubIdx, nRet, u32Abort));
        return;
    }
    // Reading the slave's object list may take the chip long: a worker does
    // it, and the message follows.
    m_pProgress->setRange(0, 0);
    SetFetching(true);
    // Has to follow SetFetching, which shows the button; this worker never looks at the cancel
    // flag.
    m_pCancelFetch->setVisible(false);
    auto pAbort = std::make_shared<uint32_t>(0);
    // The target is captured by value because the caller's copy is gone by the time the thread
    // uses it. m_pFetch is free here, as Read and Write are disabled while a worker runs.
    m_pFetch = QThread::create([t, bWrite, nBytes, pAbort] {
        uint8_t u8State = 0;
        if (KYT_EcatStateGet(static_cast<uint8_t>(t.nSlv), &u8State) != 1)
            u8State = 0;
        *pAbort = svc::SdoLikelyAbort(svc::sdoEntryFacts(static_cast<uint8_t>(t.nSlv), t.u16Index, t.u8SubIdx),
                                      u8State, bWrite, nBytes);
    });
    connect(m_pFetch, &QThread::finished, this, [this, t, bWrite, nRet, pAbort] {
        m_pFetch->deleteLater();
        // Cleared, and the controls enabled, before Refuse: its message box can run an event loop
        // in which the dialog's state must already be settled.
        m_pFetch = nullptr;
        SetFetching(false);
        Refuse(SdoFailureText(bWrite, t.nSlv, t.u16Index, t.u8SubIdx, nRet, *pAbort));
        if (std::exchange(m_bCloseWhenStopped, false))
            QDialog::reject();
    });
    m_pFetch->start();
}

// Empty when the fetched dictionary lacks the entry or its type is not handled as text. Before Get
// OD an entry is thus treated as a number of the chosen size.
std::optional<kyt::services::CoeType> CSDODLG::TextType(const Target &t) const
{
    const ObjDictRow *pRow = FindSdoRow(m_store.Rows(t.nSlv), t.u16Index, t.u8SubIdx);
    return pRow ? SdoTextType(pRow->u16DataType, pRow->u16BitLength) : std::nullopt;
}

void CSDODLG::OnBnClickedBtnSdoDown()
{
    const auto t = RequestTarget("read");
    if (!t)
        return;
    // Strings and reals the dictionary knows are read in their own length
    // and shown as text; the rest as a number of the chosen size.
    const auto type = TextType(*t);
    // A type without a known length reports 0 bytes and falls back on the Byte length combo; a
    // long string is cut to SPI_DATA_SIZE_MAX.
    const int nSize = type && type->bytes() ? static_cast<int>(std::min<std::size_t>(type->bytes(), SPI_DATA_SIZE_MAX))
                                            : Size();
    AddInfo(QString::asprintf("KYT_EcatSdoRead(%d, 0x%04X, 0x%02X, %d)", t->nSlv, t->u16Index, t->u8SubIdx, nSize));
    // The chip may deliver more than asked for; the dialog's store tells the
    // abort code of a refusal.
    const svc::SdoResult r = svc::sdoUpload(static_cast<uint8_t>(t->nSlv), t->u16Index, t->u8SubIdx,
                                            {.u16Size = static_cast<uint16_t>(nSize), .bImplyAbort = false});
    if (!r.ok()) {
        AddInfo(QString::asprintf("KYT_EcatSdoRead fail(%d)", r.nResult));
        ReportFailure(false, *t, nSize, r.nResult);
        return;
    }
    AddInfo(QString::asprintf("KYT_EcatSdoRead return %d", r.nResult));
    // Zeroed first so that a short answer is extended with zeros: 34 12 reads as 0x1234. Only the
    // first eight bytes are kept here; typed text is made from the whole answer.
    m_au8Data.fill(0);
    std::copy_n(r.data.begin(), std::min(r.data.size(), m_au8Data.size()), m_au8Data.begin());
    const QString strValue = type ? SdoTypedText(*type, r.data, m_pHex->isChecked())
                                  : SdoValueText(Load64(m_au8Data), nSize, m_pHex->isChecked());
    m_pValue->setText(strValue);
    AddInfo(strValue);
}

void CSDODLG::OnBnClickedBtnSdoUp()
{
    const auto t = RequestTarget("written");
    if (!t)
        return;
    if (const auto type = TextType(*t)) {
        WriteTyped(*t, *type);
        return;
    }
    const int nSize = Size();
    // The dictionary row, if there is one, narrows what is accepted; without it the chosen size
    // alone sets the range.
    const SdoValueRange range = SdoRangeOf(FindSdoRow(m_store.Rows(t->nSlv), t->u16Index, t->u8SubIdx), nSize);
    const SdoValueCheck value = CheckSdoValue(m_pValue->text(), m_pHex->isChecked(), range);
    if (!value.u64Raw) {
        // Cutting the value to the object's size would write another number.
        Refuse(value.strError + QStringLiteral("; nothing written"));
        return;
    }
    // The value is laid out low byte first: 0x1234 in two bytes becomes 34 12. The unused bytes
    // must be 0, because the log line prints all eight through Load64 though only nSize are sent.
    m_au8Data.fill(0);
    for (int i = 0; i < nSize; ++i)
        m_au8Data[static_cast<std::size_t>(i)] = static_cast<uint8_t>(*value.u64Raw >> (8 * i));
    AddInfo(QString::asprintf("KYT_EcatSdoWrite(%d, 0x%04X, 0x%02X, %d, 0x%llX)", t->nSlv, t->u16Index, t->u8SubIdx,
                              nSize, static_cast<unsigned long long>(Load64(m_au8Data))));
    Write(*t, std::span(m_au8Data).first(static_cast<std::size_t>(nSize)));
}

void CSDODLG::WriteTyped(const Target &t, const kyt::services::CoeType &type)
{
    const SdoBytesCheck value = CheckSdoTypedValue(type, m_pValue->text(), m_pHex->isChecked());
    if (value.bytes && value.bytes->size() > svc::sdoDownloadMax()) {
        Refuse(QStringLiteral("Value of %1 bytes does not fit one SDO request (at most %2); nothing written")
                   .arg(value.bytes->size())
                   .arg(svc::sdoDownloadMax()));
        return;
    }
    if (!value.bytes) {
        Refuse(value.strError + QStringLiteral("; nothing written"));
        return;
    }
    const auto nSize = static_cast<int>(value.bytes->size());
    if (type.isString()) {
        // The text is logged in plain form even when it was entered with Hex checked.
        AddInfo(QString::asprintf("KYT_EcatSdoWrite(%d, 0x%04X, 0x%02X, %d, ", t.nSlv, t.u16Index, t.u8SubIdx, nSize) +
                QLatin1Char('"') + SdoTypedText(type, *value.bytes, false) + QStringLiteral("\")"));
    } else {
        // m_au8Data only serves the log line here; Write sends value.bytes. The copy needs a value
        // of at most eight bytes, which CoE's reals, four or eight bytes long, keep to.
        m_au8Data.fill(0);
        std::copy(value.bytes->begin(), value.bytes->end(), m_au8Data.begin());
        AddInfo(QString::asprintf("KYT_EcatSdoWrite(%d, 0x%04X, 0x%02X, %d, 0x%llX)", t.nSlv, t.u16Index, t.u8SubIdx,
                                  nSize, static_cast<unsigned long long>(Load64(m_au8Data))));
    }
    Write(t, *value.bytes);
}

// The common end of both write paths. It blocks the window thread until the transfer is over.
// bImplyAbort is off because ReportFailure works out the abort code itself, from the dialog's rows
// where it has them.
void CSDODLG::Write(const Target &t, std::span<const uint8_t> bytes)
{
    const svc::SdoResult r =
        svc::sdoDownload(static_cast<uint8_t>(t.nSlv), t.u16Index, t.u8SubIdx, bytes, {.bImplyAbort = false});
    if (r.ok()) {
        AddInfo(QString::asprintf("KYT_EcatSdoWrite return %d", r.nResult));
        return;
    }
    AddInfo(QString::asprintf("KYT_EcatSdoWrite fail(%d)", r.nResult));
    ReportFailure(true, t, static_cast<int>(bytes.size()), r.nResult);
}

// The box already has its new state when this runs, so isChecked() names the form to convert to,
// and the text is still in the other one.
void CSDODLG::OnBnClickedChkHexSdo()
{
    // The Hex box re-expresses a string or real the dictionary knows in its
    // own form; a request that names nothing yet keeps the numbers' rule.
    const auto u16Index = ParseSdoIndex(m_pIndex->text());
    const auto u8Sub = ParseSdoSubIndex(m_pSubIndex->currentText());
    const int nSlv = SelectedSlave();
    // Fields that do not parse are no error here, unlike in RequestTarget; the conversion just
    // falls through to the rule for numbers.
    if (u16Index && u8Sub && nSlv >= 0) {
        if (const auto type = TextType(Target{nSlv, *u16Index, *u8Sub})) {
            m_pValue->setText(SdoRebaseTypedValue(*type, m_pValue->text(), m_pHex->isChecked()));
            return;
        }
    }
    m_pValue->setText(SdoRebaseValue(m_pValue->text(), Size(), m_pHex->isChecked()));
}

// Copies the clicked line's address and size into the entry fields; nothing is sent until Read or
// Write is pressed.
void CSDODLG::OnNMClickListObject()
{
    const QTreeWidgetItem *pItem = m_pObjList->currentItem();
    if (!pItem)
        return;
    const auto rows = m_store.Rows(SelectedSlave());
    const int nRow = m_pObjList->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(pItem));
    if (nRow < 0 || static_cast<std::size_t>(nRow) >= rows.size())
        return;
    const ObjDictRow &row = rows[static_cast<std::size_t>(nRow)];
    m_pByteLen->setCurrentIndex(SdoSelOfBitLength(row.u16BitLength));
    // Subindex 3 selects item 3; subindex 12 has no item and goes in as text, leaving the combo's
    // index as it was. That is why the subindex is read from currentText() elsewhere.
    if (row.u8SubIdx < kSubIndexItems)
        m_pSubIndex->setCurrentIndex(row.u8SubIdx);
    else
        m_pSubIndex->setEditText(QString::number(row.u8SubIdx));
    // Four hex digits without a prefix, as the label already shows 0x: index 0x1C becomes 001C.
    m_pIndex->setText(QString::asprintf("%04X", row.u16Index));
}

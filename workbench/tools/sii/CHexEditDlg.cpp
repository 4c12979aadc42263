#include "CHexEditDlg.h"

#include "kyt/services/EcatCodes.h"
#include "kyt/services/States.h"
#include "EcatNetInfo.h"
#include "HexEdit.h"
#include "KytUsrDriver.h"
#include "Prompt.h"
#include "kyt/desc/SiiImage.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

constexpr int kMaxColumns = 16;
// Selects the AL status code in KYT_SlaveInfoGet. The answer is read as two bytes, low byte first.
constexpr uint8_t kAlStatusCodeInfo = 7;

QString Hex2(unsigned u)
{
    return QString::asprintf("0x%02X", u);
}

} // namespace

CHexEditDlg::CHexEditDlg(SiiEditorContext ctx, QWidget *pParent) : QDialog(pParent), m_ctx(std::move(ctx))
{
    setObjectName(QStringLiteral("siiEditorDialog"));
    setWindowTitle(QStringLiteral("SII Editor"));
    // The controls must exist before the image is set and decoded, as both steps use them.
    BuildControls();
    const SiiImageBuf fresh = FreshSiiImage();
    m_pHexEdit->SetData(fresh.data(), kSiiImageBytes);
    RefreshDecode();
}

CHexEditDlg::~CHexEditDlg()
{
    CancelTransfer();
    // The worker's sink captures this dialog, so the thread must have ended before the members go.
    // The wait lasts until the transfer notices the cancel flag or finishes. The finished handler
    // no longer runs once the dialog is gone, so the thread object is deleted here.
    if (m_pWorker) {
        m_pWorker->wait();
        delete m_pWorker;
    }
}

void CHexEditDlg::BuildControls()
{
    m_pHexEdit = new CHexEdit(this);
    m_pHexEdit->setObjectName(QStringLiteral("hexEdit"));
    m_pHexEdit->setMinimumSize(700, 380);
    connect(m_pHexEdit, &CHexEdit::dataEdited, this, &CHexEditDlg::RefreshDecode);

    m_pColumns = new QSlider(Qt::Horizontal, this);
    m_pColumns->setObjectName(QStringLiteral("columnsSlider"));
    m_pColumns->setRange(1, kMaxColumns);
    m_pColumns->setValue(kMaxColumns);
    // Connected after the first setValue, so building the dialog does not call OnHScroll.
    connect(m_pColumns, &QSlider::valueChanged, this, &CHexEditDlg::OnHScroll);

    m_pSlaveRadio = new QRadioButton(QStringLiteral("Slave"), this);
    m_pSlaveRadio->setObjectName(QStringLiteral("slaveRadio"));
    m_pFileRadio = new QRadioButton(QStringLiteral("File"), this);
    m_pFileRadio->setObjectName(QStringLiteral("fileRadio"));
    auto *pGroup = new QButtonGroup(this);
    pGroup->addButton(m_pSlaveRadio, 0);
    pGroup->addButton(m_pFileRadio, 1);
    // Both radio buttons share one handler, which reads the mode from FileMode() and not from the
    // sender.
    connect(m_pSlaveRadio, &QRadioButton::clicked, this, &CHexEditDlg::OnBnClickedRdoSlv);
    connect(m_pFileRadio, &QRadioButton::clicked, this, &CHexEditDlg::OnBnClickedRdoSlv);
    m_pSlave = new QComboBox(this);
    m_pSlave->setObjectName(QStringLiteral("slaveCombo"));
    // activated comes only from a choice by the user, so filling the list in OnInitDialog starts
    // no library calls.
    connect(m_pSlave, &QComboBox::activated, this, &CHexEditDlg::OnCbnSelchangeCbxSiiSlvIdx);
    m_pIdentity = new QLineEdit(this);
    m_pIdentity->setObjectName(QStringLiteral("identityEdit"));
    m_pIdentity->setReadOnly(true);
    m_pPath = new QLineEdit(this);
    m_pPath->setObjectName(QStringLiteral("pathEdit"));
    m_pPath->setReadOnly(true);

    m_pRead = new QPushButton(QStringLiteral("Read"), this);
    m_pRead->setObjectName(QStringLiteral("readButton"));
    connect(m_pRead, &QPushButton::clicked, this, &CHexEditDlg::OnBnClickedBtnRd);
    m_pWrite = new QPushButton(QStringLiteral("Write"), this);
    m_pWrite->setObjectName(QStringLiteral("writeButton"));
    // Write and Clear stay off until SetImageLoaded(true) reports an image.
    m_pWrite->setEnabled(false);
    connect(m_pWrite, &QPushButton::clicked, this, &CHexEditDlg::OnBnClickedBtnWr);
    m_pClear = new QPushButton(QStringLiteral("Clear"), this);
    m_pClear->setObjectName(QStringLiteral("clearButton"));
    m_pClear->setEnabled(false);
    connect(m_pClear, &QPushButton::clicked, this, &CHexEditDlg::OnBnClickedBtnClearbuf);

    m_pStateCtrl = new QCheckBox(QStringLiteral("State Control"), this);
    m_pStateCtrl->setObjectName(QStringLiteral("stateControlCheck"));
    // clicked is not emitted by setChecked, so the reset in OnInitDialog has to call the handler
    // itself.
    connect(m_pStateCtrl, &QCheckBox::clicked, this, &CHexEditDlg::OnBnClickedChkEnableStatectrl);
    m_pState = new QLineEdit(this);
    m_pState->setObjectName(QStringLiteral("stateEdit"));
    m_pState->setReadOnly(true);
    m_pForward = new QPushButton(QStringLiteral("Forward"), this);
    m_pForward->setObjectName(QStringLiteral("forwardButton"));
    // The step buttons are switched on by OnBnClickedRdoSlv once its conditions hold.
    m_pForward->setEnabled(false);
    connect(m_pForward, &QPushButton::clicked, this, &CHexEditDlg::OnBnClickedBtnSiiStateLs);
    m_pBackward = new QPushButton(QStringLiteral("Backward"), this);
    m_pBackward->setObjectName(QStringLiteral("backwardButton"));
    m_pBackward->setEnabled(false);
    connect(m_pBackward, &QPushButton::clicked, this, &CHexEditDlg::OnBnClickedBtnSiiStateRs);

    m_pLog = new QListWidget(this);
    m_pLog->setObjectName(QStringLiteral("logList"));
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QStringLiteral("siiProgress"));
    m_pProgress->setVisible(false);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("siiCancelButton"));
    m_pCancel->setVisible(false);
    connect(m_pCancel, &QPushButton::clicked, this, &CHexEditDlg::CancelTransfer);

    m_pChecksum = new QLabel(this);
    m_pChecksum->setObjectName(QStringLiteral("checksumLabel"));
    m_pFixChecksum = new QPushButton(QStringLiteral("Fix checksum"), this);
    m_pFixChecksum->setObjectName(QStringLiteral("fixChecksumButton"));
    connect(m_pFixChecksum, &QPushButton::clicked, this, &CHexEditDlg::OnFixChecksum);
    m_pDecode = new QPlainTextEdit(this);
    m_pDecode->setObjectName(QStringLiteral("decodeText"));
    m_pDecode->setReadOnly(true);
    m_pDecode->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pDecode->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pDecode->setMinimumWidth(340);

    // Left: the image and its controls; right: checksum and decode.
    auto *pOperation = new QGroupBox(QStringLiteral("Operation for"), this);
    auto *pOpLayout = new QGridLayout(pOperation);
    pOpLayout->addWidget(m_pSlaveRadio, 0, 0);
    pOpLayout->addWidget(m_pSlave, 0, 1);
    pOpLayout->addWidget(m_pIdentity, 0, 2);
    pOpLayout->addWidget(m_pFileRadio, 1, 0);
    pOpLayout->addWidget(m_pPath, 1, 1, 1, 2);

    auto *pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pRead);
    pButtons->addWidget(m_pWrite);
    pButtons->addWidget(m_pClear);
    pButtons->addWidget(m_pProgress, 1);
    pButtons->addWidget(m_pCancel);

    auto *pStateRow = new QHBoxLayout;
    pStateRow->addWidget(m_pStateCtrl);
    pStateRow->addWidget(m_pState);
    pStateRow->addWidget(m_pForward);
    pStateRow->addWidget(m_pBackward);

    auto *pColumnsRow = new QHBoxLayout;
    pColumnsRow->addWidget(new QLabel(QStringLiteral("Number of columns"), this));
    pColumnsRow->addWidget(m_pColumns, 1);

    auto *pLeft = new QVBoxLayout;
    pLeft->addWidget(m_pHexEdit, 1);
    pLeft->addLayout(pColumnsRow);
    pLeft->addWidget(pOperation);
    pLeft->addLayout(pButtons);
    pLeft->addLayout(pStateRow);
    pLeft->addWidget(new QLabel(QStringLiteral("Log"), this));
    pLeft->addWidget(m_pLog);

    auto *pChecksumRow = new QHBoxLayout;
    pChecksumRow->addWidget(m_pChecksum, 1);
    pChecksumRow->addWidget(m_pFixChecksum);
    auto *pRight = new QVBoxLayout;
    pRight->addLayout(pChecksumRow);
    pRight->addWidget(m_pDecode, 1);

    auto *pMain = new QHBoxLayout(this);
    pMain->addLayout(pLeft, 3);
    pMain->addLayout(pRight, 2);
    resize(1240, 760);
}

int CHexEditDlg::exec()
{
    // Run on each opening, because the slaves may have changed since the last one. The log and the
    // edited image are kept.
    OnInitDialog();
    return QDialog::exec();
}

const CEcatNetInfo *CHexEditDlg::Network() const
{
    // The context is asked each time and the pointer is not stored. Callers must expect null, both
    // without a callback and when the callback has no network.
    return m_ctx.network ? m_ctx.network() : nullptr;
}

void CHexEditDlg::OnInitDialog()
{
    m_pColumns->setValue(kMaxColumns);
    // Called directly because setValue emits nothing when the slider already stands at that value.
    OnHScroll();
    m_pSlaveRadio->setChecked(true);
    m_pStateCtrl->setChecked(false);
    // Must follow the two setChecked calls, as it derives the enabled controls from them.
    OnBnClickedRdoSlv();
    m_pSlave->clear();
    const CEcatNetInfo *pNet = Network();
    const int nSlvCnt = pNet ? pNet->GetSlvCnt() : 0;
    for (int i = 0; i < nSlvCnt; ++i)
        m_pSlave->addItem(QString::asprintf("%d", i));
    if (nSlvCnt == 0) {
        m_pIdentity->clear();
        m_pState->setText(QStringLiteral("No slave device"));
    } else {
        m_pSlave->setCurrentIndex(0);
        // Shows the remembered state of slave 0 without asking the slave. With no state table it
        // shows state 0.
        SetStateString(m_ctx.pEcState ? (*m_ctx.pEcState)[0] : 0);
        ShowIdentity(0);
    }
    // Passing the present value changes no flag but sets the buttons again, so an image from an
    // earlier opening can still be written.
    SetImageLoaded(m_bImageLoaded);
    RefreshDecode();
}

void CHexEditDlg::AddInfo(const QString &strLine)
{
    m_pLog->addItem(strLine);
    // Making the newest line current also scrolls it into view.
    m_pLog->setCurrentRow(m_pLog->count() - 1);
}

void CHexEditDlg::ReplaceLastInfo(const QString &strLine)
{
    // With an empty log there is no line to replace, so the text is added. Otherwise the last line
    // is overwritten whatever it says; during a transfer the first one to go is "Reading" or
    // "Writing".
    if (m_pLog->count() == 0) {
        AddInfo(strLine);
        return;
    }
    m_pLog->item(m_pLog->count() - 1)->setText(strLine);
    m_pLog->setCurrentRow(m_pLog->count() - 1);
}

SiiImageBuf CHexEditDlg::Image() const
{
    // Starting from a fresh image gives each byte a defined value before the editor's data is
    // copied over it.
    SiiImageBuf image = FreshSiiImage();
    m_pHexEdit->GetData(image.data(), kSiiImageBytes);
    return image;
}

void CHexEditDlg::ShowImage(const SiiImageBuf &image)
{
    m_pHexEdit->SetData(image.data(), kSiiImageBytes);
    RefreshDecode();
    const sii::Info info = sii::Decode(image);
    // Logged only when an image is loaded. While the user edits, the checksum label alone shows
    // the mismatch. Both optionals are tested before they are read.
    if (!info.ChecksumOk() && info.storedChecksum && info.computedChecksum)
        AddInfo(QStringLiteral("SII checksum %1 is wrong, it should be %2")
                    .arg(Hex2(*info.storedChecksum), Hex2(*info.computedChecksum)));
}

void CHexEditDlg::RefreshDecode()
{
    const SiiImageBuf image = Image();
    const sii::Info info = sii::Decode(image);
    m_pDecode->setPlainText(QString::fromStdString(sii::Describe(info)));
    const bool bOk = info.ChecksumOk();
    m_pChecksum->setText(bOk ? QStringLiteral("Checksum %1: correct").arg(Hex2(*info.computedChecksum))
                             : QStringLiteral("Checksum %1: wrong, should be %2")
                                   .arg(Hex2(*info.storedChecksum), Hex2(*info.computedChecksum)));
    // Depends on the busy state as well as the checksum, which is why SetBusy ends with a call to
    // this method.
    m_pFixChecksum->setEnabled(!bOk && !IsBusy());
}

void CHexEditDlg::OnFixChecksum()
{
    SiiImageBuf image = Image();
    if (sii::FixChecksum(image)) {
        m_pHexEdit->SetData(image.data(), kSiiImageBytes);
        // kChecksumWord counts 16-bit words and the image is bytes, so word n starts at byte 2n.
        // The checksum is that word's low byte.
        AddInfo(QStringLiteral("SII checksum set to %1").arg(Hex2(image[2 * sii::kChecksumWord])));
    }
    RefreshDecode();
}

// Returns whether the write may go on: true for a correct checksum and for the answers Yes and No,
// false for Cancel. Yes changes the image in the editor, so a caller must fetch Image() after this
// call. No lets the wrong checksum be written as it is.
bool CHexEditDlg::OfferChecksumFix()
{
    const SiiImageBuf image = Image();
    const sii::Info info = sii::Decode(image);
    if (info.ChecksumOk())
        return true;
    const Prompt::Answer answer = m_ctx.pPrompt->Message(
        this,
        QStringLiteral("The SII checksum is %1, it should be %2. Fix it before writing?")
            .arg(Hex2(*info.storedChecksum), Hex2(*info.computedChecksum)),
        QStringLiteral("SII checksum"), Prompt::Buttons::YesNoCancel, Prompt::Icon::Warning);
    if (answer == Prompt::Answer::Yes)
        OnFixChecksum();
    return answer == Prompt::Answer::Yes || answer == Prompt::Answer::No;
}

void CHexEditDlg::SetImageLoaded(bool bLoaded)
{
    // The flag is kept apart from the buttons so that SetBusy can restore them after a transfer.
    m_bImageLoaded = bLoaded;
    m_pWrite->setEnabled(bLoaded && !IsBusy());
    m_pClear->setEnabled(bLoaded && !IsBusy());
}

bool CHexEditDlg::FileMode() const
{
    return m_pFileRadio->isChecked();
}

int CHexEditDlg::SelectedSlave() const
{
    // The index is -1 when the list is empty, and callers test for that before using it as a slave
    // number.
    return m_pSlave->currentIndex();
}

void CHexEditDlg::OnHScroll()
{
    m_pHexEdit->SetBPR(m_pColumns->value());
    m_pHexEdit->viewport()->update();
}

void CHexEditDlg::OnBnClickedRdoSlv()
{
    // The one place that decides which slave and file controls are usable. SetBusy, OnInitDialog
    // and the State Control box call it too, so a new condition belongs here.
    const bool bFile = FileMode();
    m_pPath->setEnabled(bFile);
    m_pStateCtrl->setEnabled(!bFile && !IsBusy());
    m_pSlave->setEnabled(!bFile && !IsBusy());
    // State steps need slave mode, a ticked State Control box and no running transfer.
    const bool bSteps = !bFile && m_pStateCtrl->isChecked() && !IsBusy();
    m_pForward->setEnabled(bSteps);
    m_pBackward->setEnabled(bSteps);
}

void CHexEditDlg::SetBusy(bool bBusy)
{
    // The helpers called below ask IsBusy() and not bBusy, so the busy state must already have
    // changed when this method is called.
    m_pProgress->setVisible(bBusy);
    m_pCancel->setVisible(bBusy);
    m_pCancel->setEnabled(bBusy);
    m_pRead->setEnabled(!bBusy);
    m_pSlaveRadio->setEnabled(!bBusy);
    m_pFileRadio->setEnabled(!bBusy);
    // Sets Write and Clear for the new busy state and leaves the loaded flag as it was.
    SetImageLoaded(m_bImageLoaded);
    OnBnClickedRdoSlv();
    m_pHexEdit->setEnabled(!bBusy);
    RefreshDecode();
}

// Runs work on a new thread and then done on the window thread with its result. It returns at
// once, so whatever the two functions use must be owned by them or outlive the transfer. Callers
// make sure that no other transfer is running.
void CHexEditDlg::RunTransfer(Transfer work, std::function<void(int nResult, bool bCancelled)> done)
{
    // Clears a cancel left from an earlier transfer, which would otherwise stop this one at its
    // first poll.
    m_bCancel = false;
    // A range of 0 to 0 would show Qt's moving busy bar. 0 to 1 shows an empty one until the first
    // progress call.
    m_pProgress->setRange(0, 1);
    m_pProgress->setValue(0);

    // Progress crosses to the window thread as queued calls.
    SiiTransferSink sink;
    // Called on the worker thread, where widgets must not be touched. The line is captured by
    // value because the queued call runs after this one has returned.
    sink.replaceLastLog = [this](const QString &strLine) {
        QMetaObject::invokeMethod(this, [this, strLine] { ReplaceLastInfo(strLine); }, Qt::QueuedConnection);
    };
    sink.progress = [this](int nDone, int nTotal) {
        QMetaObject::invokeMethod(this, [this, nDone, nTotal] {
            m_pProgress->setRange(0, nTotal);
            m_pProgress->setValue(nDone);
        }, Qt::QueuedConnection);
    };
    // The worker polls this flag, so a cancel takes effect at the next poll and not at once.
    sink.cancelled = [this] { return m_bCancel.load(); };

    // Holds the result and the cancelled flag. It is shared because the thread function fills it
    // and the finished handler reads it after RunTransfer has returned.
    auto pOutcome = std::make_shared<std::pair<int, bool>>(0, false);
    m_pWorker = QThread::create([work, sink, pOutcome] { pOutcome->first = work(sink, &pOutcome->second); });
    // The controls are locked before the thread starts, so no second transfer can be begun from
    // them.
    SetBusy(true);
    // With this dialog as context the handler runs on the window thread, after the thread function
    // has filled pOutcome.
    connect(m_pWorker, &QThread::finished, this, [this, pOutcome, done] {
        m_pWorker->deleteLater();
        // Cleared before SetBusy(false) and done, so both run with no worker left, and a later
        // reject closes the dialog directly.
        m_pWorker = nullptr;
        SetBusy(false);
        done(pOutcome->first, pOutcome->second);
        // The close comes after done, so the result is dealt with first. exchange resets the flag,
        // or the next transfer would close the dialog too.
        if (std::exchange(m_bCloseWhenStopped, false))
            QDialog::reject();
    });
    m_pWorker->start();
}

void CHexEditDlg::CancelTransfer()
{
    // Only asks for the stop and does not wait. The disabled button shows that the request was
    // taken, and SetBusy enables it again for the next transfer.
    m_bCancel = true;
    if (m_pCancel)
        m_pCancel->setEnabled(false);
}

void CHexEditDlg::reject()
{
    // A transfer is asked to stop; the dialog closes when it has.
    if (m_pWorker) {
        CancelTransfer();
        // Read by the finished handler in RunTransfer, which then calls QDialog::reject itself.
        // Escape and the window's close button also lead here.
        m_bCloseWhenStopped = true;
        return;
    }
    QDialog::reject();
}

void CHexEditDlg::OnBnClickedBtnRd()
{
    if (IsBusy())
        return;
    if (FileMode()) {
        ReadFile();
        return;
    }
    const int nSlv = SelectedSlave();
    if (nSlv < 0) {
        AddInfo(QStringLiteral("No slave device"));
        return;
    }
    ReadSlave(nSlv);
}

void CHexEditDlg::ReadFile()
{
    Prompt::FileRequest request;
    request.strFilter = QStringLiteral("Binary File(*.bin);;All Files(*.*)");
    // Reading and writing share the remembered path, so each file dialog starts from the last file
    // chosen in either.
    request.strDir = m_strPath;
    const QString strPath = m_ctx.pPrompt->OpenFile(this, request);
    if (strPath.isEmpty())
        return;
    // Remembered before loading, so a file that fails to load also becomes the next starting
    // point.
    m_strPath = strPath;
    m_pPath->setText(strPath);
    SiiImageBuf image = FreshSiiImage();
    QString strError;
    switch (LoadSiiFile(strPath, image, &strError)) {
    case SiiFileResult::CannotOpen:
        AddInfo(QStringLiteral("Cannot open %1: %2").arg(strPath, strError));
        return;
    case SiiFileResult::BadSize:
        AddInfo(QStringLiteral("Open file error"));
        // A file of wrong size turns Write and Clear off, though the editor keeps its old
        // contents. A file that cannot be opened leaves both as they were.
        SetImageLoaded(false);
        return;
    case SiiFileResult::Ok:
        ShowImage(image);
        SetImageLoaded(true);
        return;
    }
}

void CHexEditDlg::ReadSlave(int nSlv)
{
    // The worker fills this buffer and not the editor, so a cancelled or failed read leaves the
    // shown image alone. Both functions below share it, which keeps it alive until the later one
    // is done.
    auto pImage = std::make_shared<SiiImageBuf>(FreshSiiImage());
    const auto u16Slv = static_cast<uint16_t>(nSlv);
    AddInfo(QStringLiteral("Reading"));
    RunTransfer(
        [u16Slv, pImage](const SiiTransferSink &sink, bool *pbCancelled) {
            return KytSiiRead(u16Slv, pImage->data(), kSiiImageBytes, {}, sink, pbCancelled);
        },
        [this, pImage](int nResult, bool bCancelled) {
            // Tested before the result, so a cancel is not reported as an error.
            if (bCancelled) {
                AddInfo(QStringLiteral("Reading cancelled; the image is unchanged"));
                return;
            }
            if (nResult <= 0) {
                // A failed read returns the negative byte offset, and half of it is the word: -128
                // names word 64.
                AddInfo(QStringLiteral("KytSiiRead error(%1): word %2 could not be read").arg(nResult).arg(-nResult / 2));
                return;
            }
            ShowImage(*pImage);
            SetImageLoaded(true);
        });
}

void CHexEditDlg::OnBnClickedBtnWr()
{
    if (IsBusy())
        return;
    if (FileMode()) {
        WriteFile();
        return;
    }
    const int nSlv = SelectedSlave();
    if (nSlv < 0) {
        AddInfo(QStringLiteral("No slave device"));
        return;
    }
    // Both questions come before anything is sent, and declining either leaves the slave
    // untouched.
    if (!m_ctx.pPrompt->AskOkCancel(this, QString::asprintf("The eeprom of SLAVE%d will be overwritten", nSlv),
                                    QStringLiteral("CAUTION"), Prompt::Icon::Warning))
        return;
    if (!OfferChecksumFix())
        return;
    // The image is taken only now, so that it includes a checksum fixed a moment ago.
    WriteSlave(nSlv, Image());
}

void CHexEditDlg::WriteSlave(int nSlv, const SiiImageBuf &image)
{
    // Copied because the caller's image is a temporary that is gone before the thread has
    // finished.
    auto pImage = std::make_shared<SiiImageBuf>(image);
    const auto u16Slv = static_cast<uint16_t>(nSlv);
    AddInfo(QStringLiteral("Writing"));
    RunTransfer(
        [u16Slv, pImage](const SiiTransferSink &sink, bool *pbCancelled) {
            return KytSiiWrite(u16Slv, pImage->data(), kSiiImageBytes, {}, sink, pbCancelled);
        },
        [this](int nResult, bool bCancelled) {
            // A cancelled write leaves the eeprom partly new, and the message says so. Success
            // adds no line here.
            if (bCancelled)
                AddInfo(QStringLiteral("Writing cancelled; the words before it are written"));
            else if (nResult <= 0)
                AddInfo(QStringLiteral("KytSiiWrite error"));
        });
}

void CHexEditDlg::WriteFile()
{
    Prompt::FileRequest request;
    request.strFilter = QStringLiteral("Binary Files (*.bin);;All Files (*.*)");
    request.strDefaultSuffix = QStringLiteral("bin");
    request.strDir = m_strPath;
    const QString strPath = m_ctx.pPrompt->SaveFile(this, request);
    if (strPath.isEmpty())
        return;
    m_strPath = strPath;
    m_pPath->setText(strPath);
    // Asked after the file is chosen. Cancel here writes nothing, but the new path stays shown and
    // remembered.
    if (!OfferChecksumFix())
        return;
    const SiiImageBuf image = Image();
    QString strError;
    if (!SaveSiiFile(strPath, image, &strError)) {
        AddInfo(QStringLiteral("Cannot write %1: %2").arg(strPath, strError));
        return;
    }
    AddInfo(QStringLiteral("Saved %1 bytes to %2").arg(SiiImageUsedBytes(image)).arg(strPath));
}

void CHexEditDlg::OnBnClickedBtnClearbuf()
{
    // Clears only the editor. The loaded flag stays set, so Write remains enabled and would now
    // write the fresh image.
    const SiiImageBuf fresh = FreshSiiImage();
    m_pHexEdit->SetData(fresh.data(), kSiiImageBytes);
    RefreshDecode();
}

void CHexEditDlg::OnCbnSelchangeCbxSiiSlvIdx()
{
    // Choosing a slave asks it for its state, so this makes library calls on the window thread.
    GetEcStateAndUpdateRes(SelectedSlave());
}

void CHexEditDlg::OnBnClickedChkEnableStatectrl()
{
    // Ticking the box sends nothing to the slave and only sets the step buttons anew.
    OnBnClickedRdoSlv();
}

void CHexEditDlg::OnBnClickedBtnSiiStateLs()
{
    const int nSlv = SelectedSlave();
    if (nSlv < 0 || !m_ctx.pEcState)
        return;
    // Forward stops at SAFEOP: an EEPROM is written below OP.
    const uint8_t s = (*m_ctx.pEcState)[static_cast<std::size_t>(nSlv)];
    if (s == kyt::services::kStateSafeop)
        AddInfo(QStringLiteral("Don't enter to OP state"));
    else if (const std::optional<uint8_t> next = kyt::services::stepUp(s); next && *next != kyt::services::kStateOp)
        SetEcStateAndUpdateRes(*next);
}

void CHexEditDlg::OnBnClickedBtnSiiStateRs()
{
    const int nSlv = SelectedSlave();
    if (nSlv < 0 || !m_ctx.pEcState)
        return;
    const uint8_t s = (*m_ctx.pEcState)[static_cast<std::size_t>(nSlv)];
    if (s == kyt::services::kStateInit)
        AddInfo(QStringLiteral("Already in INIT state"));
    else if (const std::optional<uint8_t> next = kyt::services::stepDown(s))
        SetEcStateAndUpdateRes(*next);
}

int CHexEditDlg::SetEcStateAndUpdateRes(uint8_t u8New)
{
    const int nSlv = SelectedSlave();
    if (nSlv < 0 || !m_ctx.pEcState)
        return -1;
    const auto u8Slv = static_cast<uint8_t>(nSlv);
    if (m_ctx.pSlvIdx)
        *m_ctx.pSlvIdx = u8Slv;
    const uint8_t s = (*m_ctx.pEcState)[u8Slv];
    const kyt::services::StepDecision decision = kyt::services::decideStep(s, u8New);
    if (decision.bRefused) {
        AddInfo(QString::asprintf("(%d) ERROR (0x%02X -> 0x%02X)", nSlv, s, u8New));
        return -1;
    }
    const uint8_t n = decision.u8Request;
    AddInfo(QString::asprintf("KYT_EcatStateSet(%d, 0x%X)", nSlv, n));
    const int32_t nRet = KYT_EcatStateSet(u8Slv, n);
    if (nRet <= 0)
        AddInfo(QString::asprintf("KYT_EcatStateSet fail(%d)", nRet));
    GetEcStateAndUpdateRes(nSlv);
    return nRet;
}

void CHexEditDlg::ShowIdentity(int nSlv)
{
    const CEcatNetInfo *pNet = Network();
    // Without an entry for the slave the identity text is left as it is.
    const CEniSlave *pSlv = pNet ? pNet->GetSlvPtr(nSlv) : nullptr;
    if (pSlv)
        m_pIdentity->setText(QString::asprintf("VID: 0x%X  PID: 0x%X", pSlv->m_u32VendorId, pSlv->m_u32ProductCode));
}

int CHexEditDlg::GetEcStateAndUpdateRes(int nSlv)
{
    const CEcatNetInfo *pNet = Network();
    if (!pNet || !pNet->GetSlvPtr(nSlv))
        return -1;
    ShowIdentity(nSlv);
    const auto u8Slv = static_cast<uint8_t>(nSlv);
    kyt::services::StateHooks hooks;
    hooks.refreshing = [this] { AddInfo(QStringLiteral("KYT_EcatStateUpdate()")); };
    hooks.refreshed = [this](int32_t r) {
        if (r <= 0)
            AddInfo(QString::asprintf("KYT_EcatStateUpdate fail(%d)", r));
    };
    hooks.reading = [this](uint8_t u8Who) { AddInfo(QString::asprintf("KYT_EcatStateGet(%d)", u8Who)); };
    const kyt::services::StateRead read = kyt::services::showState(u8Slv, true, hooks);
    if (!read.bRead) {
        AddInfo(QString::asprintf("KYT_EcatStateGet fail(%d)", 0));
        return 0;
    }
    const uint8_t u8State = read.u8Shown;
    if (m_ctx.pEcState)
        (*m_ctx.pEcState)[u8Slv] = u8State;
    SetStateString(u8State);
    AddInfo(QString::asprintf("(%d) EcState(0x%X)", nSlv, u8State));
    if (kyt::services::hasError(u8State)) {
        // The slave says why it flagged the error.
        std::array<uint8_t, SPI_DATA_SIZE_MAX> code{};
        if (KYT_SlaveInfoGet(u8Slv, kAlStatusCodeInfo, code.data()) > 0) {
            const auto u16Code = static_cast<uint16_t>(code[0] | code[1] << 8);
            AddInfo(QStringLiteral("(%1) AL status code %2")
                        .arg(nSlv)
                        .arg(QString::fromStdString(kyt::services::AlStatusCodeLine(u16Code))));
        }
    }
    return 1;
}

void CHexEditDlg::SetStateString(uint8_t u8State)
{
    // The remembered byte holds one state bit: BOOT shows as INIT, as the
    // editor remembers it.
    m_pState->setText(QString::fromStdString(kyt::services::stateName(u8State)));
}

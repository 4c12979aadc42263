/*
 * Builds two dialogs around ENI files: one edits its own copy of a network configuration and
 * writes it to disk, the other shows a comparison table and decides whether Apply may be pressed.
 * In the first, selecting a slave makes ShowSlave rebuild both PDO lists from m_cfg; a tick goes
 * through OnPdoChanged into the slave's rules and back into ShowSlave, so the lists follow the
 * configuration and not the click. m_bFilling tells the program's own list changes from the
 * user's. OnSave checks the slaves before it asks for a path. The second dialog downloads nothing
 * itself; its answer is the dialog result.
 */
#include "EniDialogs.h"

#include "Prompt.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One list line per PDO: index 0x1600 named "Outputs" with 16 bits and the fixed flag gives
// "0x1600  Outputs  (16 bit)  fixed".
QString pdoText(const EniPdoCfg &p)
{
    QString text = QStringLiteral("0x%1  %2  (%3 bit)")
                       .arg(p.u16Index, 4, 16, QLatin1Char('0'))
                       .arg(p.strName)
                       .arg(p.BitLen());
    if (p.bFixed)
        text += QStringLiteral("  fixed");
    if (p.bMandatory)
        text += QStringLiteral("  mandatory");
    return text;
}

QString pdoTip(const EniPdoCfg &p)
{
    // An entry with index 0 is padding and shows just its length. The two strings go into one arg
    // call, which fills both in a single pass, so a place marker inside the type text is not
    // replaced by the name.
    QStringList lines;
    for (const EniEntryCfg &e : p.aEntry)
        lines << (e.u16Index == 0 ? QStringLiteral("(gap, %1 bit)").arg(e.u8BitLen)
                                  : QStringLiteral("0x%1:%2  %3 bit  %4 %5")
                                        .arg(e.u16Index, 4, 16, QLatin1Char('0'))
                                        .arg(e.u8SubIndex, 2, 16, QLatin1Char('0'))
                                        .arg(e.u8BitLen)
                                        .arg(e.strDataType, e.strName));
    for (const uint16_t x : p.au16Exclude)
        lines << QStringLiteral("excludes 0x%1").arg(x, 4, 16, QLatin1Char('0'));
    return lines.join(QLatin1Char('\n'));
}

// Both identity columns of the comparison use this one format with eight-digit fields, so
// differing digits stand under each other; vendor 0x9a reads 0x0000009a.
QString identityText(const ScanSlvIdentity &id)
{
    return QStringLiteral("0x%1 0x%2 0x%3  %4")
        .arg(id.u32VendorId, 8, 16, QLatin1Char('0'))
        .arg(id.u32ProductCode, 8, 16, QLatin1Char('0'))
        .arg(id.u32Revision, 8, 16, QLatin1Char('0'))
        .arg(id.strName);
}

} // namespace

// cfg is moved into m_cfg before the body runs, so the body must read m_cfg. The prompt is kept by
// reference and has to outlive the dialog.
CEniConfigDlg::CEniConfigDlg(EniNetworkCfg cfg, const QStringList &astrWarnings, Prompt &prompt, QWidget *pParent)
    : QDialog(pParent), m_cfg(std::move(cfg)), m_prompt(prompt)
{
    setObjectName(QStringLiteral("eniConfigDialog"));
    setWindowTitle(QStringLiteral("Configure network"));
    resize(900, 560);

    m_pSlaves = new QListWidget(this);
    m_pSlaves->setObjectName(QStringLiteral("slaveList"));
    for (std::size_t i = 0; i < m_cfg.aSlave.size(); ++i)
        m_pSlaves->addItem(QStringLiteral("%1  %2").arg(i).arg(m_cfg.aSlave[i].strName));
    static constexpr const char *kListNames[2] = {"rxPdoList", "txPdoList"};
    // dir is 0 for outputs and 1 for inputs, and the same number indexes aPdo, aAssign, BitLen and
    // SetAssigned. The lambda captures it by value because both lists share one handler.
    for (int dir = 0; dir < 2; ++dir) {
        auto *pList = new QListWidget(this);
        pList->setObjectName(QLatin1String(kListNames[dir]));
        connect(pList, &QListWidget::itemChanged, this, [this, dir](QListWidgetItem *pItem) { OnPdoChanged(dir, pItem); });
        m_apPdos[static_cast<std::size_t>(dir)] = pList;
    }
    m_pSource = new QLabel(this);
    m_pSource->setObjectName(QStringLiteral("sourceLabel"));
    m_pSource->setWordWrap(true);
    m_pRule = new QLabel(this);
    m_pRule->setObjectName(QStringLiteral("ruleLabel"));
    m_pRule->setWordWrap(true);
    m_pWarnings = new QListWidget(this);
    m_pWarnings->setObjectName(QStringLiteral("warningList"));
    m_pWarnings->addItems(astrWarnings);
    m_pWarnings->setMaximumHeight(110);

    auto *pButtons = new QDialogButtonBox(this);
    // Save is wired to OnSave and the box's accepted signal stays unconnected, so a failed check
    // or write leaves the dialog open with the choices intact.
    m_pSave = pButtons->addButton(QStringLiteral("Save ENI…"), QDialogButtonBox::AcceptRole);
    m_pSave->setObjectName(QStringLiteral("btnSave"));
    QPushButton *pClose = pButtons->addButton(QDialogButtonBox::Close);
    pClose->setObjectName(QStringLiteral("btnClose"));
    connect(m_pSave, &QPushButton::clicked, this, &CEniConfigDlg::OnSave);
    connect(pClose, &QPushButton::clicked, this, &QDialog::reject);

    auto *pGrid = new QGridLayout;
    pGrid->addWidget(new QLabel(QStringLiteral("Slaves"), this), 0, 0);
    pGrid->addWidget(new QLabel(QStringLiteral("Outputs (RxPDO, SM2)"), this), 0, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("Inputs (TxPDO, SM3)"), this), 0, 2);
    pGrid->addWidget(m_pSlaves, 1, 0);
    pGrid->addWidget(m_apPdos[0], 1, 1);
    pGrid->addWidget(m_apPdos[1], 1, 2);
    pGrid->setColumnStretch(0, 1);
    pGrid->setColumnStretch(1, 2);
    pGrid->setColumnStretch(2, 2);
    auto *pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pGrid, 1);
    pLayout->addWidget(m_pSource);
    pLayout->addWidget(m_pRule);
    pLayout->addWidget(new QLabel(QStringLiteral("Notes"), this));
    pLayout->addWidget(m_pWarnings);
    pLayout->addWidget(pButtons);

    // Whole device names at the default size: the slave list is as wide as
    // its longest name, the PDO lists share the rest.
    const int nScroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // With a 400 pixel name, 1 pixel frames and a 16 pixel scroll bar this gives 400 + 2 + 16 + 8
    // = 426. The dialog then needs 426 + 600 = 1026 and grows from 900; shorter names leave it at
    // 900.
    const int nNames = m_pSlaves->sizeHintForColumn(0) + 2 * m_pSlaves->frameWidth() + nScroll + 8;
    m_pSlaves->setMinimumWidth(nNames);
    resize(std::max(width(), nNames + 2 * 300), height());

    // Connected before the first row is selected, because that selection is what fills the PDO
    // lists and labels. Without slaves they stay empty and Save is disabled.
    connect(m_pSlaves, &QListWidget::currentRowChanged, this, &CEniConfigDlg::ShowSlave);
    if (!m_cfg.aSlave.empty())
        m_pSlaves->setCurrentRow(0);
    m_pSave->setEnabled(!m_cfg.aSlave.empty());
}

void CEniApplyDlg::showEvent(QShowEvent *pEvent)
{
    // Measured once the dialog is polished, with the fonts it shows.
    FitTable();
    QDialog::showEvent(pEvent);
}

void CEniApplyDlg::FitTable()
{
    QHeaderView *pHeader = m_pTable->horizontalHeader();
    // A stretched last section would fill the viewport and make length() report the table's
    // present width instead of what the columns need, so stretching is off while measuring.
    pHeader->setStretchLastSection(false);
    m_pTable->resizeColumnsToContents();
    const int nColumns = pHeader->length();
    pHeader->setStretchLastSection(true);
    // Room for the vertical scroll bar a long network brings, and the margins.
    const int nTable = nColumns + 2 * m_pTable->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int nDialog = nTable + margins.left() + margins.right();
    // The dialog is widened but never narrowed, so showing it again keeps a larger size set by the
    // user. Columns of 900 with the frame, scroll bar and margins of the style push it beyond the
    // initial 860.
    if (width() < nDialog)
        resize(nDialog, height());
}

void CEniConfigDlg::ShowSlave(int nRow)
{
    // Row -1 means no current slave; the lists then keep what they show.
    if (nRow < 0 || static_cast<std::size_t>(nRow) >= m_cfg.aSlave.size())
        return;
    const EniSlaveCfg &s = m_cfg.aSlave[static_cast<std::size_t>(nRow)];
    // Each item already belongs to the list while its data, flags and tick are set, so itemChanged
    // fires during the fill. Without the flag OnPdoChanged would write half-built ticks into the
    // configuration and clear the list being filled.
    m_bFilling = true;
    for (int dir = 0; dir < 2; ++dir) {
        QListWidget *pList = m_apPdos[static_cast<std::size_t>(dir)];
        pList->clear();
        const auto &assign = s.aAssign[static_cast<std::size_t>(dir)];
        for (const EniPdoCfg &p : s.aPdo[static_cast<std::size_t>(dir)]) {
            auto *pItem = new QListWidgetItem(pdoText(p), pList);
            // The index travels with the item, so OnPdoChanged finds the PDO without parsing the
            // text.
            pItem->setData(Qt::UserRole, p.u16Index);
            pItem->setToolTip(pdoTip(p));
            // Fixed PDOs can be clicked too; whether a change is accepted is left to SetAssigned.
            pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            pItem->setCheckState(std::find(assign.begin(), assign.end(), p.u16Index) != assign.end() ? Qt::Checked
                                                                                                    : Qt::Unchecked);
        }
    }
    m_bFilling = false;
    m_pSource->setText(QStringLiteral("Vendor 0x%1, product 0x%2, revision 0x%3; described by %4; %5 output bits, "
                                      "%6 input bits")
                           .arg(s.u32VendorId, 8, 16, QLatin1Char('0'))
                           .arg(s.u32ProductCode, 8, 16, QLatin1Char('0'))
                           .arg(s.u32Revision, 8, 16, QLatin1Char('0'))
                           .arg(s.strSource)
                           .arg(s.BitLen(0))
                           .arg(s.BitLen(1)));
    // An empty answer means the assignment passes, and it also clears an earlier refusal.
    const QString why = s.CheckAssignment();
    m_pRule->setText(why.isEmpty() ? QString() : QStringLiteral("Not allowed: ") + why);
}

void CEniConfigDlg::OnPdoChanged(int nDir, QListWidgetItem *pItem)
{
    if (m_bFilling)
        return;
    const int nRow = m_pSlaves->currentRow();
    if (nRow < 0)
        return;
    EniSlaveCfg &s = m_cfg.aSlave[static_cast<std::size_t>(nRow)];
    QString why;
    // Index and tick are read from the item here, since ShowSlave clears the list and deletes
    // pItem; it must not be used afterwards.
    const bool bOk =
        s.SetAssigned(nDir, static_cast<uint16_t>(pItem->data(Qt::UserRole).toUInt()), pItem->checkState() == Qt::Checked,
                      &why);
    ShowSlave(nRow); // the rules may have taken other PDOs out
    // Written after ShowSlave, which sets the same label and would overwrite the reason for the
    // refusal.
    if (!bOk)
        m_pRule->setText(QStringLiteral("Not allowed: ") + why);
}

void CEniConfigDlg::OnSave()
{
    // Stops at the first slave that breaks a rule, naming it by the zero-based number the slave
    // list shows.
    for (std::size_t i = 0; i < m_cfg.aSlave.size(); ++i) {
        const QString why = m_cfg.aSlave[i].CheckAssignment();
        if (!why.isEmpty()) {
            m_prompt.Warn(this, QStringLiteral("Slave %1: %2").arg(i).arg(why));
            return;
        }
    }
    const QString strPath = m_prompt.SaveFile(
        this, {QStringLiteral("Save ENI"), {}, QStringLiteral("ENI files (*.xml);;All Files (*)"), QStringLiteral("xml")});
    if (strPath.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed write
    // leaves an existing ENI file as it was.
    QSaveFile file(strPath);
    const QByteArray eni = WriteEni(m_cfg);
    // The order matters: commit runs only after a successful open and a complete write.
    if (!file.open(QIODevice::WriteOnly) || file.write(eni) != eni.size() || !file.commit()) {
        m_prompt.Warn(this, QStringLiteral("Cannot write %1: %2").arg(strPath, file.errorString()));
        return;
    }
    // Set only after the commit, so SavedPath does not name a file that failed.
    m_strSaved = strPath;
    m_prompt.Inform(this, QStringLiteral("%1 slave(s) written to %2").arg(m_cfg.aSlave.size()).arg(strPath));
    accept();
}

CEniApplyDlg::CEniApplyDlg(const QString &strFile, const std::vector<EniSlaveMatch> &table, QWidget *pParent)
    : QDialog(pParent)
{
    setObjectName(QStringLiteral("eniApplyDialog"));
    setWindowTitle(QStringLiteral("Apply ENI"));
    resize(860, 420);
    // This one result picks the text, the visibility of the override box and the initial state of
    // Apply.
    const bool bMatch = AllMatch(table);

    m_pTable = new QTableWidget(static_cast<int>(table.size()), 4, this);
    m_pTable->setObjectName(QStringLiteral("matchTable"));
    m_pTable->setHorizontalHeaderLabels({QStringLiteral("Position"), QStringLiteral("Expected (ENI)"),
                                         QStringLiteral("Found"), QStringLiteral("Match")});
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->verticalHeader()->hide();
    for (int r = 0; r < static_cast<int>(table.size()); ++r) {
        const EniSlaveMatch &m = table[static_cast<std::size_t>(r)];
        m_pTable->setItem(r, 0, new QTableWidgetItem(QString::number(m.nPosition)));
        // A dash marks a position that only one side has, when the ENI file and the network differ
        // in length.
        m_pTable->setItem(r, 1, new QTableWidgetItem(m.bExpected ? identityText(m.expected) : QStringLiteral("-")));
        m_pTable->setItem(r, 2, new QTableWidgetItem(m.bFound ? identityText(m.found) : QStringLiteral("-")));
        auto *pMatch = new QTableWidgetItem(m.MatchText());
        if (!m.Ok())
            pMatch->setForeground(Qt::red);
        m_pTable->setItem(r, 3, pMatch);
    }
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pTable->horizontalHeader()->setStretchLastSection(true);

    auto *pText = new QLabel(bMatch ? QStringLiteral("The network matches %1. Its PDO configuration and CoE init "
                                                     "commands are downloaded to the slaves and the network is "
                                                     "scanned again.")
                                          .arg(QFileInfo(strFile).fileName())
                                    : QStringLiteral("The network does not match %1. Applying it may leave slaves "
                                                     "that cannot reach SAFEOP.")
                                          .arg(QFileInfo(strFile).fileName()),
                             this);
    pText->setObjectName(QStringLiteral("matchLabel"));
    pText->setWordWrap(true);
    m_pOverride = new QCheckBox(QStringLiteral("Apply although the network differs"), this);
    m_pOverride->setObjectName(QStringLiteral("chkOverride"));
    m_pOverride->setVisible(!bMatch);

    auto *pButtons = new QDialogButtonBox(this);
    m_pApply = pButtons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    m_pApply->setObjectName(QStringLiteral("btnApply"));
    m_pApply->setEnabled(bMatch);
    QPushButton *pCancel = pButtons->addButton(QDialogButtonBox::Cancel);
    pCancel->setObjectName(QStringLiteral("btnCancel"));
    // Ticking the override enables Apply and clearing it disables Apply again. On a match the box
    // is hidden, so Apply stays enabled.
    connect(m_pOverride, &QCheckBox::toggled, m_pApply, &QPushButton::setEnabled);
    connect(m_pApply, &QPushButton::clicked, this, &QDialog::accept);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pTable, 1);
    pLayout->addWidget(pText);
    pLayout->addWidget(m_pOverride);
    pLayout->addWidget(pButtons);
}

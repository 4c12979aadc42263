// The output editor as a dialog, on an image of its own.
#include "MyDlgRxPDOOut.h"
#include "PdoImage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <memory>

// Drives the real output editor through its widgets and checks what reaches the process image.
// Open() configures and shows a dialog, Child() finds its controls by object name, and the tests
// then change a control and read m_image back. The image is shared by the test functions and by
// every dialog they open, so init() clears it before each run. Moving the slider or picking a
// controlword writes immediately, whereas the text test calls PdoProcess() to put the value in.
class TestRxPdoOut : public QObject {
    Q_OBJECT

    PdoImage m_image;

    // An editor as the tree's double click sets it up, shown.
    std::unique_ptr<CMyDlgRxPDOOut> Open(uint16_t u16ObjIdx, int nBitLen, int nBitOffset, uint64_t u64Value,
                                         bool bSigned, bool bHex)
    {
        auto pDlg = std::make_unique<CMyDlgRxPDOOut>();
        // The dialog gets a pointer to the image, which belongs to the test object and so outlives
        // every dialog opened here.
        pDlg->SetImage(&m_image);
        pDlg->SetCaption(QStringLiteral("00-0x00078557/0x00015370"));
        pDlg->SetDataSigned(bSigned ? 1 : 0);
        // Converts the length in bits to the size in bytes that the dialog works with.
        pDlg->SetDataSize(static_cast<uint8_t>(PdoDataSize(nBitLen)));
        std::array<uint8_t, 8> au8{};
        // Lays the value out with the lowest byte first whatever the host's byte order: 300 is
        // 0x12C and becomes 2C 01. All eight bytes are filled even for a shorter entry.
        for (std::size_t i = 0; i < 8; ++i)
            au8[i] = static_cast<uint8_t>(u64Value >> (8 * i));
        // The buffer ends with this function while the dialog lives on, so the dialog has to take
        // the bytes during setup.
        pDlg->SetData(au8.data());
        pDlg->SetDataType(u16ObjIdx);
        pDlg->SetCheck(bHex ? 1 : 0);
        // The font size is in tenths of a point: 120 is checked below as 12 points.
        pDlg->SetFont(120);
        pDlg->SetBitLength(nBitLen);
        pDlg->SetBitOffset(nBitOffset);
        pDlg->show();
        return pDlg;
    }
    template <typename T> static T *Child(QWidget &w, const char *name)
    {
        // Gives null when no child has both this name and this type, and the callers use the
        // result directly, so renaming a widget in the dialog means renaming it here as well.
        return w.findChild<T *>(QLatin1String(name));
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // bytes written by an earlier one.
    void init() { m_image.Clear(); }

    // Qt Test pairs this with the function of the same name without _data, which then runs once
    // per row. The modes are cast to int to fit the column type.
    void modeFollowsTheObject_data()
    {
        QTest::addColumn<int>("objIdx");
        QTest::addColumn<int>("bitLen");
        QTest::addColumn<int>("mode");
        QTest::newRow("controlword") << 0x6040 << 16 << int(EditorMode::List);
        QTest::newRow("target position") << 0x607A << 32 << int(EditorMode::Slider);
        QTest::newRow("target velocity") << 0x60FF << 32 << int(EditorMode::Slider);
        QTest::newRow("target torque") << 0x6071 << 16 << int(EditorMode::Slider);
        QTest::newRow("modes of operation") << 0x6060 << 8 << int(EditorMode::Text);
    }
    void modeFollowsTheObject()
    {
        QFETCH(int, objIdx);
        QFETCH(int, bitLen);
        QFETCH(int, mode);
        auto pDlg = Open(static_cast<uint16_t>(objIdx), bitLen, 0, 0, false, false);
        QCOMPARE(int(pDlg->Mode()), mode);
        // Just one of the three value controls may be enabled, and it has to be the one that
        // belongs to the mode.
        QCOMPARE(Child<QLineEdit>(*pDlg, "valueEdit")->isEnabled(), mode == int(EditorMode::Text));
        QCOMPARE(Child<QSlider>(*pDlg, "valueSlider")->isEnabled(), mode == int(EditorMode::Slider));
        QCOMPARE(Child<QComboBox>(*pDlg, "controlwordCombo")->isEnabled(), mode == int(EditorMode::List));
        // The list is filled in every mode, which lets the list radio switch to it for any object.
        QCOMPARE(Child<QComboBox>(*pDlg, "controlwordCombo")->count(), 6);
        // Value 0 is "Disable voltage(0x00)", but only a controlword shows it.
        QCOMPARE(Child<QComboBox>(*pDlg, "controlwordCombo")->currentIndex(), mode == int(EditorMode::List) ? 0 : -1);
        QCOMPARE(pDlg->windowTitle(), QStringLiteral("00-0x00078557/0x00015370"));
        QCOMPARE(Child<QLineEdit>(*pDlg, "valueEdit")->font().family(), QStringLiteral("Arial"));
        QCOMPARE(Child<QLineEdit>(*pDlg, "valueEdit")->font().pointSize(), 12);
        // Opening writes nothing.
        QCOMPARE(m_image.Snapshot(), PdoImage::Bytes{});
        // The radios switch the one enabled control.
        QTest::mouseClick(Child<QRadioButton>(*pDlg, "listRadio"), Qt::LeftButton);
        // The click overrides the mode chosen from the object, so this has to hold for the slider
        // and text rows too.
        QVERIFY(Child<QComboBox>(*pDlg, "controlwordCombo")->isEnabled());
        QVERIFY(!Child<QLineEdit>(*pDlg, "valueEdit")->isEnabled());
        QVERIFY(!Child<QSlider>(*pDlg, "valueSlider")->isEnabled());
    }

    void signedVelocitySliderAroundTheValue()
    {
        // The cast keeps the upper 32 bits of the 64-bit argument clear. Bit offset 40 is byte 5,
        // which is how the label below shows it.
        auto pDlg = Open(0x60FF, 32, 40, static_cast<uint32_t>(-500), true, false);
        auto *pSlider = Child<QSlider>(*pDlg, "valueSlider");
        QCOMPARE(pSlider->minimum(), -10500);
        QCOMPARE(pSlider->maximum(), 9500);
        QCOMPARE(pSlider->value(), -500);
        QCOMPARE(Child<QLabel>(*pDlg, "offsetLabel")->text(), QStringLiteral("RxPDO offset 0x5, size(32)"));
        pSlider->setValue(-1234); // written at once
        // The image holds raw bits, so -1234 reads back as 0xFFFFFB2E and is compared as unsigned.
        QCOMPARE(m_image.Read(40, 32), uint64_t{static_cast<uint32_t>(-1234)});
        QCOMPARE(Child<QLineEdit>(*pDlg, "valueEdit")->text(), QStringLiteral("-1234"));

        auto pUnsigned = Open(0x607A, 32, 0, 300, false, false);
        QCOMPARE(Child<QSlider>(*pUnsigned, "valueSlider")->minimum(), 0);
        QCOMPARE(Child<QSlider>(*pUnsigned, "valueSlider")->maximum(), 10300);
    }

    void hexToggleKeepsTheValue()
    {
        auto pDlg = Open(0x6060, 8, 0, 0, false, true);
        auto *pEdit = Child<QLineEdit>(*pDlg, "valueEdit");
        auto *pHex = Child<QCheckBox>(*pDlg, "hexCheck");
        QVERIFY(pHex->isChecked());
        pEdit->setText(QStringLiteral("1F"));
        // The text has to be read in the old base before it is rewritten in the new one: 1F is 31,
        // while reading that 31 as hex again would give 49.
        pHex->setChecked(false);
        QCOMPARE(pEdit->text(), QStringLiteral("31"));
        pHex->setChecked(true);
        QCOMPARE(pEdit->text(), QStringLiteral("1F"));

        // A value set before the hex flag is shown in the flag's base.
        auto pSigned = Open(0x6060, 8, 0, 0xFE, true, true);
        QCOMPARE(Child<QLineEdit>(*pSigned, "valueEdit")->text(), QStringLiteral("FFFFFFFE"));
        std::array<uint8_t, 8> au8{};
        // The result is the number of bytes stored; a null buffer gives -2 instead.
        QCOMPARE(pSigned->GetData(au8.data()), 1);
        QCOMPARE(au8[0], uint8_t{0xFE});
        QCOMPARE(pSigned->GetData(nullptr), -2);
    }

    void okValueGoesInAtItsBits()
    {
        // An 8-bit entry at bit 4 spans two bytes; only bits 4..11 change.
        m_image.Store(std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF});
        auto pDlg = Open(0x2001, 8, 4, 0, false, true);
        Child<QLineEdit>(*pDlg, "valueEdit")->setText(QStringLiteral("AB"));
        std::array<uint8_t, 8> au8{};
        // GetData() only hands out the edited value; the call after it puts that value into the
        // image.
        QCOMPARE(pDlg->GetData(au8.data()), 1);
        QVERIFY(pDlg->PdoProcess());
        const PdoImage::Bytes got = m_image.Snapshot();
        QCOMPARE(got[0], uint8_t{0xBF});
        QCOMPARE(got[1], uint8_t{0xFA});
        QCOMPARE(got[2], uint8_t{0xFF});
    }

    void controlwordListOpensOnTheValue()
    {
        // 0x0F is entry 3 of the list, so the editor opens with that command selected and the same
        // value as 15 in the text field.
        auto pDlg = Open(0x6040, 16, 16, 0x0F, false, false);
        auto *pCombo = Child<QComboBox>(*pDlg, "controlwordCombo");
        QCOMPARE(pCombo->currentText(), QStringLiteral("Enable operation(0x0F)"));
        QCOMPARE(Child<QLineEdit>(*pDlg, "valueEdit")->text(), QStringLiteral("15"));
        pCombo->setCurrentIndex(5);
        QCOMPARE(m_image.Read(16, 16), uint64_t{0x80});
        // Cancelling does not take back a command already written by the selection.
        pDlg->reject();
        QCOMPARE(m_image.Read(16, 16), uint64_t{0x80});

        auto pOther = Open(0x6040, 16, 0, 0x1F, false, true);
        // A controlword that is not in the list selects nothing, and the text field still shows
        // the actual value.
        QCOMPARE(Child<QComboBox>(*pOther, "controlwordCombo")->currentIndex(), -1);
        QCOMPARE(Child<QLineEdit>(*pOther, "valueEdit")->text(), QStringLiteral("1F"));
    }
};

QTEST_MAIN(TestRxPdoOut)
#include "tst_rx_pdo_out.moc"

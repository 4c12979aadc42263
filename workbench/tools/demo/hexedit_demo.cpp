// Shows the hex edit control with a 4096-byte sample image.

#include "HexEdit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <cstdint>
#include <cstring>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    std::array<std::uint8_t, 4096> image{};
    // The second term shifts the pattern by one in each 256-byte block: byte 0 is 0x00 and byte
    // 256 is 1792 + 1, cut to 0x01. Without it all blocks would look alike.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    const char banner[] = "KYT-ZQ hex edit control demo";
    // Leaves out the terminating zero, so the byte after the text keeps its pattern. At 16 bytes
    // per row, offset 0x40 starts the fifth row.
    std::memcpy(image.data() + 0x40, banner, sizeof banner - 1);

    QWidget window;
    window.setWindowTitle(QStringLiteral("CHexEdit demo"));
    auto* layout = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    auto* bpr = new QSpinBox;
    bpr->setRange(1, 16);
    bpr->setValue(16);
    row->addWidget(new QLabel(QStringLiteral("Bytes per row:")));
    row->addWidget(bpr);
    row->addStretch();
    layout->addLayout(row);

    auto* edit = new CHexEdit;
    edit->SetData(image.data(), static_cast<int>(image.size()));
    layout->addWidget(edit);
    // Connected after the initial value is set, so only later changes reach the control through
    // this signal.
    QObject::connect(bpr, &QSpinBox::valueChanged, edit, &CHexEdit::SetBPR);

    window.resize(edit->sizeHint().width() + 40, 480);
    window.show();
    // Lets the keyboard act on the hex control at once instead of on the spin box.
    edit->setFocus();
    return QApplication::exec();
}

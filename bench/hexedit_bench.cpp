// Hex edit control: painting one page and inserting at the start of 1 MiB.

#include "HexEdit.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

namespace {

constexpr int kMiB = 1 << 20;

// The uint8_t counter wraps after 255, so byte i holds i modulo 256: offset 255 holds 0xFF and
// offset 256 holds 0 again.
std::vector<std::uint8_t> Sequence(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// An edit of about 40 lines holding nBytes, scrolled to the middle.
void PrepareEdit(CHexEdit& edit, int nBytes)
{
    const auto data = Sequence(static_cast<std::size_t>(nBytes));
    edit.SetData(data.data(), nBytes);
    edit.resize(edit.sizeHint().width(), 40 * edit.Layout().LineHeight());
    edit.SetSel(nBytes / 2, nBytes / 2 + 100);
    // One event object on the stack serves all five presses, because sendEvent delivers
    // synchronously and leaves ownership with the caller; postEvent would need a heap event for
    // each press.
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendEvent(&edit, &pageDown);
}

void BM_PaintPage(benchmark::State& state)
{
    CHexEdit edit;
    PrepareEdit(edit, static_cast<int>(state.range(0)));
    // Created after PrepareEdit because that call resizes the edit, and the image must match its
    // final size. The allocation stays outside the timed loop.
    QImage image(edit.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // render paints straight into the image before it returns, so the full page is timed
        // without showing the widget or running an event loop.
        edit.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["lines"] = edit.Model().WindowLines();
}
BENCHMARK(BM_PaintPage)->Arg(4096)->Arg(kMiB)->Unit(benchmark::kMicrosecond);

// The model alone: the byte move of one insertion.
void BM_ModelInsertAtStart(benchmark::State& state)
{
    kyt::hexedit::HexEditModel model;
    // The model is filled once, so insertions accumulate: after n iterations each further one has
    // n more bytes to move. final_bytes shows how far it grew.
    model.SetData(Sequence(kMiB));
    model.SetWindowLines(40);
    for (auto _ : state) {
        model.InsertZeros(0, 1);
        benchmark::DoNotOptimize(model.Data().data());
    }
    state.counters["final_bytes"] = static_cast<double>(model.Count());
}
BENCHMARK(BM_ModelInsertAtStart)->Unit(benchmark::kMicrosecond);

// What the user waits for: the Insert key at offset 0 and the repaint after it.
void BM_InsertKeyAndRepaint(benchmark::State& state)
{
    CHexEdit edit;
    const auto data = Sequence(kMiB);
    edit.SetData(data.data(), kMiB);
    edit.resize(edit.sizeHint().width(), 40 * edit.Layout().LineHeight());
    QImage image(edit.size(), QImage::Format_ARGB32_Premultiplied);
    QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    for (auto _ : state) {
        // The key handler has finished when sendEvent returns, so the time covers the edit and
        // then the painting of the changed content.
        QCoreApplication::sendEvent(&edit, &insert);
        edit.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["final_bytes"] = static_cast<double>(edit.Model().Count());
}
BENCHMARK(BM_InsertKeyAndRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication constructor, which loads the platform plugin. A value set by
    // the caller is kept, so the benchmark can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The motion recorder following the mouse on a 1920 x 1080 drawing area: one erase-and-draw of the
// moving picture against one repaint of the whole area, each sent through to the window's
// backing store (offscreen platform).
#include "Ccharactorlist.h"
#include "Cmakemove.h"
#include "Cworkfolder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <cstdlib>
#include <memory>

using namespace tova;

namespace {

struct Recorder {
    TCharactorList scene;
    std::unique_ptr<TMakeMoveForm> form;

    explicit Recorder(int pictureSize)
    {
        TSetting& s = scene.getSetting();
        s.setBackType(TSetting::BackStretch);
        s.setBackFile(QStringLiteral(TOVA_FIXTURES "/jpeg/jpeg_baseline_small.jpg"));
        QImage picture(pictureSize, pictureSize, QImage::Format_RGB32);
        picture.fill(qRgb(0, 160, 0));
        TCharactor* c = scene.addCharactor();
        c->setGraphic(0, std::make_unique<TPicture>(TPictureKind::Bitmap, picture));
        for (int t = 0; t < TCharactor::TrackLength; ++t)
            c->setMove(t, 0.1 + 0.8 * t / 600.0, 0.5);

        form = std::make_unique<TMakeMoveForm>();
        form->setWindowState(Qt::WindowNoState);
        form->setCharactorList(scene);
        form->show();
        // The area is what is left beside the 105-pixel column and above the two bottom bars.
        const QSize want(1920, 1080);
        for (int i = 0; i < 3 && form->paintBox()->size() != want; ++i) {
            form->resize(form->size() + want - form->paintBox()->size());
            QApplication::processEvents();
        }
        form->charactorList()->item(0)->setSelected(true);
        flush();
    }
    void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }
};

void BM_FollowMouseEraseAndDraw(benchmark::State& state)
{
    Recorder r(int(state.range(0)));
    if (r.form->paintBox()->size() != QSize(1920, 1080)) {
        state.SkipWithError("the drawing area is not 1920 x 1080");
        return;
    }
    int x = 200;
    for (auto _ : state) {
        x = x >= 1700 ? 200 : x + 7;
        r.form->drawCharactor(x, 540);
        r.flush();
    }
}
BENCHMARK(BM_FollowMouseEraseAndDraw)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

void BM_RepaintWholeArea(benchmark::State& state)
{
    Recorder r(64);
    if (r.form->paintBox()->size() != QSize(1920, 1080)) {
        state.SkipWithError("the drawing area is not 1920 x 1080");
        return;
    }
    for (auto _ : state) {
        r.form->ptbMainPaint();
        r.flush();
    }
}
BENCHMARK(BM_RepaintWholeArea)->Unit(benchmark::kMicrosecond);

// One sample while recording: the position stored, the new step of the path drawn into the
// scenery and the canvas, and only that step flushed.
void BM_RecordOneTickPathGrows(benchmark::State& state)
{
    Recorder r(64);
    if (r.form->paintBox()->size() != QSize(1920, 1080)) {
        state.SkipWithError("the drawing area is not 1920 x 1080");
        return;
    }
    int x = 200;
    r.form->cursorPos = [&] { return r.form->paintBox()->mapToGlobal(QPoint(x, 540 + (x % 40))); };
    for (auto _ : state) {
        // The timer stops storing past the loop; start the time line again before it does.
        if (r.form->currentTick() >= 590)
            r.form->timePass()->setValue(0);
        x = x >= 1700 ? 200 : x + 7;
        r.form->tmrRecordTimer();
        r.flush();
    }
}
BENCHMARK(BM_RecordOneTickPathGrows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    deleteFolderFiles(getWorkPath()); // the background picture's copy
    return 0;
}

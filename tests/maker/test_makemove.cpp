// The motion recorder, offscreen: what a drag stores, the time line, the messages, the backdrop and
// the moving picture.
#include "Ccharactorlist.h"
#include "Cmakemove.h"
#include <QUndoStack>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tova;

namespace {

QImage solid(QSize size, QRgb color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A character whose picture covers what lies below (its outline is not see-through), unless trans.
TCharactor* addCharactor(TCharactorList& scene, const QImage& picture, const QString& name, quint8 trans = 0)
{
    TCharactor* c = scene.addCharactor();
    c->setName(name);
    c->setTrans(trans);
    if (!picture.isNull())
        c->setGraphic(0, std::make_unique<TPicture>(TPictureKind::Bitmap, picture));
    return c;
}

// Collects the areas the drawing area was asked to paint.
class PaintSpy : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

class MakeMoveTest : public ::testing::Test {
protected:
    TCharactorList scene;
    std::unique_ptr<TMakeMoveForm> form;
    QStringList messages;
    QPoint cursor; // in the drawing area's coordinates

    void open()
    {
        form = std::make_unique<TMakeMoveForm>();
        form->messageBox = [this](const QString& t) { messages << t; };
        form->cursorPos = [this] { return form->paintBox()->mapToGlobal(cursor); };
        form->setCharactorList(scene);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    QWidget* area() const { return form->paintBox(); }
    void select(int i)
    {
        QListWidget* list = form->charactorList();
        const QRect r = list->visualItemRect(list->item(i));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_EQ(list->selectedItems().size(), 1);
        ASSERT_EQ(list->selectedItems().first(), list->item(i));
    }
    void press(Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(area(), b, {}, cursor); }
    void release(Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(area(), b, {}, cursor); }
    void moveWith(Qt::MouseButtons buttons, QPoint at)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(area()->mapToGlobal(at)), Qt::NoButton, buttons, {});
        QCoreApplication::sendEvent(area(), &e);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            form->tmrRecordTimer();
    }
    TPosition fraction(QPoint p) const
    {
        return {double(p.x()) / double(area()->width()), double(p.y()) / double(area()->height())};
    }
};

} // namespace

TEST_F(MakeMoveTest, OpensMaximisedWithOneIconPerCharactorAndTheLoopOnTheTimeLine)
{
    addCharactor(scene, solid({40, 20}, qRgb(255, 0, 0)), QStringLiteral("赤"));
    addCharactor(scene, {}, QStringLiteral("絵なし"));
    scene.setLoopTime(30);
    open();
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("動きをつける"));
    ASSERT_EQ(form->charactorList()->count(), 2);
    EXPECT_EQ(form->charactorList()->item(0)->text(), QStringLiteral("赤"));
    EXPECT_EQ(form->charactorList()->item(1)->text(), QStringLiteral("絵なし"));
    // The picture stretched over the whole 32 x 32 icon; no picture gives a blank one.
    EXPECT_EQ(form->iconBitmap(0).size(), QSize(32, 32));
    EXPECT_EQ(form->iconBitmap(0).pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(form->iconBitmap(0).pixel(31, 31), qRgb(255, 0, 0));
    EXPECT_EQ(form->iconBitmap(1).pixel(16, 16), qRgb(255, 255, 255));
    EXPECT_EQ(form->timePass()->minimum(), 0);
    EXPECT_EQ(form->timePass()->maximum(), 300);
    EXPECT_EQ(form->timeLabel()->text(), QStringLiteral("0.0 秒"));
    // The first character is selected, ready to record.
    ASSERT_EQ(form->charactorList()->selectedItems().size(), 1);
    EXPECT_EQ(form->charactorList()->selectedItems().first(), form->charactorList()->item(0));
    EXPECT_FALSE(form->recordTimer()->isActive());
    EXPECT_EQ(form->recordTimer()->interval(), 100);
}

TEST_F(MakeMoveTest, TheFirstDragRecordsTheFirstCharactorWithoutChoosingIt)
{
    TCharactor* a = addCharactor(scene, solid({10, 10}, qRgb(255, 0, 0)), QStringLiteral("a"));
    TCharactor* b = addCharactor(scene, solid({10, 10}, qRgb(0, 0, 255)), QStringLiteral("b"));
    open();
    cursor = QPoint(40, 30);
    press();
    ticks(2);
    release();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u' ').toStdString();
    EXPECT_EQ(a->getMove(1), fraction(QPoint(40, 30)));
    EXPECT_EQ(b->getMove(0), TCharactor::Unrecorded);
}

TEST_F(MakeMoveTest, TheTimeBarShowsSeconds)
{
    addCharactor(scene, solid({10, 10}, qRgb(255, 0, 0)), QStringLiteral("a"));
    open();
    struct Case {
        int tick;
        const char* text;
    };
    for (const Case k : {Case{123, "12.3 秒"}, Case{600, "60.0 秒"}, Case{5, "0.5 秒"}, Case{0, "0.0 秒"}}) {
        form->timePass()->setValue(k.tick);
        EXPECT_EQ(form->timeLabel()->text(), QString::fromUtf8(k.text));
    }
    // Recording moves it too; past the loop it stays at the bar's end.
    form->timePass()->setValue(595);
    press();
    ticks(20);
    release();
    EXPECT_EQ(form->timeLabel()->text(), QStringLiteral("60.0 秒"));
}

TEST_F(MakeMoveTest, HeldStillRecordsOnePositionPerTickAndOutsideGivesFractionsBeyondTheArea)
{
    TCharactor* c = addCharactor(scene, solid({20, 20}, qRgb(0, 255, 0)), QStringLiteral("a"));
    open();
    select(0);
    cursor = QPoint(area()->width() / 3, area()->height() / 4);
    const QPoint held = cursor;
    press();
    ASSERT_TRUE(form->recordTimer()->isActive());
    ticks(3);
    cursor = QPoint(-10, area()->height() + 7); // dragged out past the left and bottom edges
    ticks(1);
    cursor = QPoint(area()->width() + 30, -1);
    ticks(1);
    release();
    EXPECT_FALSE(form->recordTimer()->isActive());

    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(c->getMove(t), fraction(held)) << "tick " << t;
    const TPosition out1 = *c->getMove(3);
    EXPECT_LT(out1.x, 0.0);
    EXPECT_GT(out1.y, 1.0);
    EXPECT_EQ(out1, fraction(QPoint(-10, area()->height() + 7)));
    const TPosition out2 = *c->getMove(4);
    EXPECT_GT(out2.x, 1.0);
    EXPECT_LT(out2.y, 0.0);
    EXPECT_EQ(c->getMove(5), TCharactor::Unrecorded);
    EXPECT_EQ(form->currentTick(), 5);
    EXPECT_EQ(form->timePass()->value(), 5);

    // A second drag continues where the first stopped.
    cursor = QPoint(5, 6);
    press(Qt::RightButton);
    ASSERT_TRUE(form->recordTimer()->isActive()) << "any button records";
    ticks(2);
    release(Qt::RightButton);
    EXPECT_EQ(c->getMove(5), fraction(QPoint(5, 6)));
    EXPECT_EQ(c->getMove(6), fraction(QPoint(5, 6)));
    EXPECT_EQ(c->getMove(7), TCharactor::Unrecorded);
}

TEST_F(MakeMoveTest, TimeLineRunsOnPastTheLoopWithNothingStoredBeyondTheTrack)
{
    struct Case {
        int loop;
        int lastTick;  // where the tick stops while the button stays down
        int barMax;
        int recorded;  // track entries written
    };
    for (const Case k : {Case{60, 610, 600, 600}, Case{2, 30, 20, 30}, Case{61, 620, 610, 600}}) {
        SCOPED_TRACE(k.loop);
        scene.clearCharactors();
        scene.setLoopTime(k.loop);
        TCharactor* c = addCharactor(scene, solid({8, 8}, qRgb(0, 0, 255)), QStringLiteral("a"));
        open();
        select(0);
        cursor = QPoint(10, 20);
        press();
        ticks(700);
        EXPECT_TRUE(form->recordTimer()->isActive()) << "the timer keeps running";
        EXPECT_EQ(form->currentTick(), k.lastTick);
        EXPECT_EQ(form->timePass()->maximum(), k.barMax);
        EXPECT_EQ(form->timePass()->value(), k.barMax);
        release();
        EXPECT_EQ(c->getMoveCount(), TCharactor::TrackLength);
        int stored = 0;
        for (int t = 0; t < c->getMoveCount(); ++t)
            stored += c->getMove(t) == fraction(cursor);
        EXPECT_EQ(stored, k.recorded);
        EXPECT_EQ(c->getMove(k.recorded - 1), fraction(cursor));
    }
}

TEST_F(MakeMoveTest, ScrollBarShowsTheTrackAndSelectingOrDeletingResetsTheTimeLine)
{
    const QImage picture = solid({21, 11}, qRgb(255, 0, 255));
    TCharactor* a = addCharactor(scene, picture, QStringLiteral("a"));
    TCharactor* b = addCharactor(scene, picture, QStringLiteral("b"));
    open();
    select(0);
    const QPoint points[] = {{100, 50}, {200, 150}, {300, 120}};
    press();
    for (const QPoint p : points) {
        cursor = p;
        ticks(1);
    }
    release();

    // The user drags the bar back to tick 1: the picture is centred on the pixel of that point.
    form->timePass()->setValue(1);
    EXPECT_EQ(form->currentTick(), 1);
    const QPoint px = form->toPixel(*a->getMove(1));
    EXPECT_LE((px - QPoint(200, 150)).manhattanLength(), 2) << "a fraction times the width truncates";
    EXPECT_EQ(form->lastPictureRect(), QRect(px.x() - 10, px.y() - 5, 21, 11));
    EXPECT_EQ(form->paintBox()->canvas().pixel(px), qRgb(255, 0, 255));
    // An unrecorded tick puts the picture outside the area; its old place shows the backdrop
    // with the path through it.
    form->timePass()->setValue(40);
    EXPECT_FALSE(form->lastPictureRect().intersects(area()->rect()));
    EXPECT_EQ(form->paintBox()->canvas().pixel(px), form->scenery().pixel(px));
    EXPECT_EQ(form->paintBox()->canvas().pixel(px), qRgb(255, 255, 255));
    const TPosition recorded1 = *a->getMove(1);

    // A larger window shows the same fractions.
    form->setWindowState(Qt::WindowNoState);
    form->resize(form->width() / 2, form->height() / 2);
    QCoreApplication::processEvents();
    const QSize small = area()->size();
    form->resize(small.width() * 2 + 105, small.height() * 2 + 100);
    QCoreApplication::processEvents();
    ASSERT_NE(area()->size(), small);
    form->timePass()->setValue(2);
    const TPosition p2 = *a->getMove(2);
    EXPECT_EQ(form->lastPictureRect().center(),
              QPoint(int(area()->width() * p2.x), int(area()->height() * p2.y)));

    // Selecting another character starts its time line at 0; its drag writes from tick 0.
    select(1);
    EXPECT_EQ(form->currentTick(), 0);
    EXPECT_EQ(form->timePass()->value(), 0);
    cursor = QPoint(7, 9);
    press();
    ticks(1);
    release();
    EXPECT_EQ(b->getMove(0), fraction(QPoint(7, 9)));
    select(0);
    press();
    ticks(1);
    release();
    EXPECT_EQ(a->getMove(0), fraction(QPoint(7, 9))) << "overwritten from tick 0";
    EXPECT_EQ(a->getMove(1), recorded1) << "the rest stays";

    // Deleting asks nothing, empties the whole track and resets the time line.
    form->timePass()->setValue(2);
    form->destMoveButton()->click();
    EXPECT_TRUE(messages.isEmpty());
    for (int t = 0; t < a->getMoveCount(); ++t)
        ASSERT_EQ(a->getMove(t), TCharactor::Unrecorded);
    EXPECT_EQ(b->getMove(0), fraction(QPoint(7, 9))) << "other characters keep theirs";
    EXPECT_EQ(form->currentTick(), 0);
    EXPECT_EQ(form->timePass()->value(), 0);
}

TEST_F(MakeMoveTest, WithoutASelectedCharactorNothingRecordsAndTheMessagesSaySo)
{
    open();
    press();
    release();
    EXPECT_EQ(messages, QStringList{QStringLiteral("まずは キャラクタを作ってください")});
    form.reset();

    messages.clear();
    TCharactor* c = addCharactor(scene, solid({4, 4}, qRgb(1, 2, 3)), QStringLiteral("a"));
    open();
    form->charactorList()->clearSelection();
    press();
    EXPECT_FALSE(form->recordTimer()->isActive());
    release();
    form->destMoveButton()->click();
    EXPECT_EQ(messages, (QStringList{QStringLiteral("キャラクタを選択してください"),
                                     QStringLiteral("まずはキャラクタを選択してください。")}));
    EXPECT_EQ(c->getMove(0), TCharactor::Unrecorded);
}

TEST_F(MakeMoveTest, PictureFollowsTheLeftButtonOnlyAndEachMovePaintsOnlyTwoSmallRectangles)
{
    scene.getSetting().setBackColor(0x00204060);
    const QImage picture = solid({30, 20}, qRgb(0, 200, 0));
    addCharactor(scene, picture, QStringLiteral("a"));
    open();
    select(0);
    const QRgb back = qRgb(0x60, 0x40, 0x20);

    cursor = QPoint(100, 100);
    // Selected with nothing recorded: the picture is off the area.
    const QRect before = form->lastPictureRect();
    EXPECT_FALSE(before.intersects(area()->rect()));
    press(Qt::RightButton);
    moveWith(Qt::RightButton, QPoint(120, 110));
    EXPECT_EQ(form->lastPictureRect(), before) << "the right button records without the picture";
    release(Qt::RightButton);

    PaintSpy spy;
    QCoreApplication::processEvents();
    area()->installEventFilter(&spy);
    press();
    moveWith(Qt::LeftButton, QPoint(100, 100));
    EXPECT_EQ(form->lastPictureRect(), QRect(85, 90, 30, 20));
    moveWith(Qt::LeftButton, QPoint(300, 200));
    EXPECT_EQ(form->lastPictureRect(), QRect(285, 190, 30, 20));
    release();
    QCoreApplication::processEvents();
    area()->removeEventFilter(&spy);

    const QImage& canvas = form->paintBox()->canvas();
    EXPECT_EQ(canvas.pixel(90, 95), back) << "the previous picture is erased from the backdrop";
    EXPECT_EQ(canvas.pixel(300, 200), qRgb(0, 200, 0));
    EXPECT_EQ(canvas.pixel(284, 200), back);
    ASSERT_FALSE(spy.painted.isEmpty());
    int paintedPixels = 0;
    for (const QRect& r : spy.painted)
        paintedPixels += r.width() * r.height();
    EXPECT_LE(paintedPixels, 2 * 30 * 20) << "never the whole area on a move";
}

TEST_F(MakeMoveTest, PathIsShownOnSelectionAndBreaksAtUnrecordedTicks)
{
    addCharactor(scene, solid({4, 4}, qRgb(9, 9, 9)), QStringLiteral("a"));
    open();
    form->charactorList()->clearSelection();
    TCharactor* c = scene.getCharactor(0);
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // Two strokes with a gap: (50, 80) to (150, 80) over ticks 0 to 10, then (300, 200) to
    // (400, 200) over ticks 20 to 30; every other tick unrecorded.
    for (int t = 0; t <= 10; ++t)
        c->setMove(t, double(50 + 10 * t) / area()->width(), 80.0 / area()->height());
    for (int t = 20; t <= 30; ++t)
        c->setMove(t, double(300 + 10 * (t - 20)) / area()->width(), 200.0 / area()->height());
    form->ptbMainPaint();
    const QImage& canvas = form->paintBox()->canvas();
    EXPECT_EQ(canvas.pixel(100, 80), black);
    // Selecting draws the path at once.
    select(0);
    for (QPoint p : {QPoint(56, 80), QPoint(100, 80), QPoint(148, 80), QPoint(350, 200), QPoint(399, 200)})
        EXPECT_EQ(canvas.pixel(p), white) << p.x() << "," << p.y();
    EXPECT_EQ(canvas.pixel(100, 81), black);
    // The character where it is at tick 0, over its path.
    EXPECT_EQ(form->lastPictureRect(), QRect(48, 78, 4, 4));
    EXPECT_EQ(canvas.pixel(50, 80), qRgb(9, 9, 9));
    // Nothing joins the strokes, and nothing runs toward the marker of unrecorded ticks.
    int stray = 0;
    for (int y = 0; y < area()->height(); ++y)
        for (int x = 0; x < area()->width(); ++x)
            stray += canvas.pixel(x, y) == white && !(y == 80 && x >= 50 && x <= 150) &&
                     !(y == 200 && x >= 300 && x <= 400);
    EXPECT_EQ(stray, 0);

    // Deselected: a repaint shows no path; the character stands faint where it is at tick 0,
    // as every character not being recorded does.
    form->charactorList()->clearSelection();
    form->ptbMainPaint();
    for (QPoint p : {QPoint(100, 80), QPoint(148, 80), QPoint(350, 200)})
        EXPECT_EQ(canvas.pixel(p), black) << p.x() << "," << p.y();
    EXPECT_EQ(canvas.copy(48, 78, 4, 4), form->scenery().copy(48, 78, 4, 4));
    EXPECT_NE(canvas.pixel(50, 80), black);
}

TEST_F(MakeMoveTest, PathGrowsLiveWhileRecordingWithoutRepaintingTheArea)
{
    TCharactor* c = addCharactor(scene, solid({10, 10}, qRgb(0, 200, 0)), QStringLiteral("a"));
    open();
    select(0);
    QCoreApplication::processEvents();
    PaintSpy spy;
    area()->installEventFilter(&spy);
    cursor = QPoint(100, 100);
    press();
    ticks(1);
    cursor = QPoint(200, 100);
    ticks(1);
    cursor = QPoint(200, 160);
    ticks(1);
    QCoreApplication::processEvents();
    const QImage& canvas = form->paintBox()->canvas();
    EXPECT_EQ(canvas.pixel(150, 100), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(200, 130), qRgb(255, 255, 255));
    EXPECT_EQ(form->scenery().pixel(150, 100), qRgb(255, 255, 255));
    release();
    QCoreApplication::processEvents();
    area()->removeEventFilter(&spy);
    ASSERT_FALSE(spy.painted.isEmpty());
    EXPECT_LE(spy.painted.boundingRect().width() * spy.painted.boundingRect().height(), 110 * 70)
        << "only the steps reach the screen, never the whole area";
    EXPECT_EQ(c->getMove(2), fraction(QPoint(200, 160)));
}

TEST_F(MakeMoveTest, BackdropFollowsTheBackgroundKind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A 3 x 2 picture whose every pixel differs, to tell stretching from tiling.
    QImage tile(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            tile.setPixel(x, y, qRgb(40 * x + 10, 100 * y + 20, 77));
    const QString file = dir.filePath(QStringLiteral("tile.bmp"));
    ASSERT_TRUE(tile.save(file, "BMP"));

    struct Case {
        quint8 kind;
        bool picture;
    };
    for (const Case k : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, true}, Case{2, false}, Case{3, false}}) {
        SCOPED_TRACE(testing::Message() << int(k.kind) << " picture " << k.picture);
        TSetting& s = scene.getSetting();
        s.setBackType(k.kind);
        s.setBackColor(0x00112233);
        s.setBackFile(k.picture ? file : QString());
        open();
        const QImage& back = form->backdrop();
        ASSERT_EQ(back.size(), area()->size());
        const int w = back.width();
        const int h = back.height();
        for (const QPoint p : {QPoint(0, 0), QPoint(4, 3), QPoint(w / 2, h - 1), QPoint(w - 1, h / 3)}) {
            QRgb expected = qRgb(255, 255, 255); // blank: the transparent kind and no picture
            if (k.kind == 0)
                expected = qRgb(0x33, 0x22, 0x11);
            else if (k.kind == 2 && k.picture)
                expected = tile.pixel(p.x() * 3 / w, p.y() * 2 / h);
            else if (k.kind == 3 && k.picture)
                expected = tile.pixel(p.x() % 3, p.y() % 2);
            EXPECT_EQ(back.pixel(p), expected) << p.x() << "," << p.y();
        }
        EXPECT_EQ(form->paintBox()->canvas(), back) << "the area shows the backdrop";
        form.reset();
    }
}

TEST_F(MakeMoveTest, EachStrokeIsOneStepUndoneWithCtrlZWhileTheWindowIsOpen)
{
    TCharactor* c = addCharactor(scene, solid({6, 6}, qRgb(0, 200, 0)), QStringLiteral("a"));
    open();
    select(0);
    cursor = QPoint(100, 100);
    press();
    ticks(1);
    cursor = QPoint(200, 100);
    ticks(1);
    release();
    press();
    ticks(1);
    release();
    ASSERT_EQ(c->getMove(2), fraction(QPoint(200, 100)));
    ASSERT_EQ(form->undoStack()->count(), 2);

    // Each step swaps in the other state's characters: look the character up again each time.
    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    c = scene.getCharactor(0);
    EXPECT_EQ(c->getMove(2), TCharactor::Unrecorded);
    EXPECT_EQ(c->getMove(1), fraction(QPoint(200, 100)));
    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    c = scene.getCharactor(0);
    EXPECT_EQ(c->getMove(0), TCharactor::Unrecorded);
    EXPECT_EQ(form->paintBox()->canvas().pixel(150, 100), form->backdrop().pixel(150, 100)) << "the path went with it";
    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    c = scene.getCharactor(0);
    EXPECT_EQ(c->getMove(1), fraction(QPoint(200, 100)));
    EXPECT_EQ(form->paintBox()->canvas().pixel(150, 100), qRgb(255, 255, 255));
}

// The others stand where they are at the current tick, faint, and move with the time line; the
// picture being recorded and the others are drawn through their outline rule, as playback does.
TEST_F(MakeMoveTest, OtherCharactorsShowDimmedAtTheCurrentTickThroughTheirOutline)
{
    scene.getSetting().setBackColor(0x00000000); // black
    addCharactor(scene, solid({10, 10}, qRgb(255, 0, 0)), QStringLiteral("recorded"));
    // The other: a blue picture in a white frame for the first second, a green one for the next;
    // its white frame is see-through.
    QImage blue = solid({20, 20}, qRgb(255, 255, 255));
    QImage green = blue;
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 16; ++x) {
            blue.setPixel(x, y, qRgb(0, 0, 255));
            green.setPixel(x, y, qRgb(0, 255, 0));
        }
    TCharactor* other = addCharactor(scene, blue, QStringLiteral("other"), 1);
    other->setGraphic(1, std::make_unique<TPicture>(TPictureKind::Bitmap, green));
    open();
    const QSize a = area()->size();
    // Where the other stands: at a left place for ticks 0 to 14, a right one from 15.
    const QPoint left(a.width() / 4, a.height() / 2);
    const QPoint right(3 * a.width() / 4, a.height() / 2);
    for (int t = 0; t < 15; ++t)
        other->setMove(t, double(left.x()) / a.width(), double(left.y()) / a.height());
    for (int t = 15; t < 30; ++t)
        other->setMove(t, double(right.x()) / a.width(), double(right.y()) / a.height());
    form->ptbMainPaint();
    const QImage& canvas = form->paintBox()->canvas();
    const QRgb black = qRgb(0, 0, 0);
    auto dimmed = [](QRgb c, int channel) {
        const int v = channel == 0 ? qRed(c) : channel == 1 ? qGreen(c) : qBlue(c);
        return v > 60 && v < 200;
    };
    EXPECT_TRUE(dimmed(canvas.pixel(left), 2)) << std::hex << canvas.pixel(left);
    EXPECT_EQ(qRed(canvas.pixel(left)), 0);
    EXPECT_EQ(canvas.pixel(left + QPoint(-8, -8)), black) << "the outline shows the background";
    EXPECT_EQ(canvas.pixel(right), black);

    // The time line moves it: the second picture after one second, the other place after 1.5.
    form->timePass()->setValue(12);
    EXPECT_TRUE(dimmed(canvas.pixel(left), 1)) << std::hex << canvas.pixel(left);
    EXPECT_EQ(qBlue(canvas.pixel(left)), 0);
    PaintSpy spy;
    QCoreApplication::processEvents();
    area()->installEventFilter(&spy);
    form->timePass()->setValue(16);
    QCoreApplication::processEvents();
    area()->removeEventFilter(&spy);
    EXPECT_EQ(canvas.pixel(left), black);
    EXPECT_TRUE(dimmed(canvas.pixel(right), 1));
    EXPECT_LE(spy.painted.boundingRect().height(), 20) << "only where it was and is";

    // While recording it moves with each tick; unrecorded ticks show it nowhere.
    form->timePass()->setValue(13);
    EXPECT_TRUE(dimmed(canvas.pixel(left), 1));
    cursor = QPoint(10, 10);
    press();
    ticks(2);
    EXPECT_EQ(canvas.pixel(left), black);
    EXPECT_TRUE(dimmed(canvas.pixel(right), 1));
    ticks(15);
    release();
    EXPECT_EQ(canvas.pixel(right), black);

    // The picture being recorded, drawn with its outline rule: its white frame is see-through.
    TCharactor* recorded = scene.getCharactor(0);
    QImage framed = solid({20, 20}, qRgb(255, 255, 255));
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x)
            framed.setPixel(x, y, qRgb(255, 0, 0));
    recorded->setTrans(1);
    recorded->setGraphic(0, std::make_unique<TPicture>(TPictureKind::Bitmap, framed));
    press();
    moveWith(Qt::LeftButton, QPoint(200, 100));
    release();
    EXPECT_EQ(canvas.pixel(200, 100), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(191, 91), black) << "no white box around an outlined picture";
}

// The loop's length: 1 to 60 seconds beside the time bar, which ends there and spans the window;
// recordings that end earlier offer their end first; each change is one step to undo.
TEST_F(MakeMoveTest, TheLoopLengthIsChosenBesideTheTimeBarAndUndone)
{
    TCharactor* c = addCharactor(scene, solid({6, 6}, qRgb(0, 200, 0)), QStringLiteral("a"));
    open();
    QComboBox* loop = form->loopChoice();
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->count(), 60) << "nothing recorded: 1 to 60 seconds";
    EXPECT_EQ(loop->currentData().toInt(), 60);
    EXPECT_EQ(loop->itemText(0), QStringLiteral("1 秒"));
    // The time bar takes every pixel of a wider window.
    const int barWidth = form->timePass()->width();
    form->showNormal();
    form->resize(form->width() + 300, form->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(form->timePass()->width(), barWidth + 300) << "the time bar spans the window";

    // 4.3 seconds recorded (ticks 0 to 42): the loop may end with them, at 5 s.
    cursor = QPoint(50, 50);
    press();
    ticks(43);
    release();
    ASSERT_EQ(c->getMove(42), fraction(cursor));
    ASSERT_EQ(loop->count(), 61);
    EXPECT_EQ(loop->itemData(0).toInt(), 5);
    EXPECT_EQ(loop->itemText(0), QStringLiteral("記録の終わりまで（5 秒）"));
    EXPECT_EQ(loop->currentData().toInt(), 60);

    const int steps = form->undoStack()->count();
    // As a person picks the first choice, then picks it again.
    loop->setCurrentIndex(0);
    emit loop->activated(0);
    loop->setCurrentIndex(loop->findData(5));
    emit loop->activated(loop->currentIndex());
    EXPECT_EQ(scene.getLoopTime(), 5);
    EXPECT_EQ(form->timePass()->maximum(), 50);
    EXPECT_EQ(form->undoStack()->count(), steps + 1) << "one step, and none for choosing it again";
    EXPECT_EQ(loop->currentData().toInt(), 5);
    EXPECT_EQ(loop->count(), 60) << "no earlier end to offer any more";

    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(scene.getLoopTime(), 60);
    EXPECT_EQ(form->timePass()->maximum(), 600);
    EXPECT_EQ(loop->currentData().toInt(), 60);
    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(scene.getLoopTime(), 5);
}

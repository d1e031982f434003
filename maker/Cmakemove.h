#pragma once
// The motion recorder: a character's movement is recorded by dragging it with the mouse. While a
// button is held in the drawing area, a 100 ms timer samples the cursor once per tick and writes
// it into the selected character's track as fractions of the area. The other characters stand
// dimmed where they are at the current tick, so a movement can be recorded relative to them.
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPainter;
class QListWidget;
class QPushButton;
class QScrollBar;
class QStatusBar;
class QTimer;
class QUndoStack;

namespace tova {

class TCharactor;
class TCharactorList;
struct TPosition;
class TMakeMoveForm;
class TSceneEdit;

// The drawing area. It keeps what is on screen in a canvas of its own size, so the moving picture
// can be drawn between repaints (as onto a window's device context) and only the rectangles that
// changed are sent to the screen.
class TMovePaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TMovePaintBox(TMakeMoveForm& form, QWidget* parent);

    // What is on screen, Format_RGB32, always the size of the area.
    QImage& canvas() { return m_canvas; }
    const QImage& canvas() const { return m_canvas; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TMakeMoveForm& m_form;
    QImage m_canvas;
};

class TMakeMoveForm : public QDialog {
    Q_OBJECT
public:
    explicit TMakeMoveForm(QWidget* parent = nullptr);
    ~TMakeMoveForm() override;
    // Hands the scene over (borrowed) before the window is shown.
    void setCharactorList(TCharactorList& scene);

    // Seams. The cursor's position on the screen, read at every tick (offscreen has no pointer).
    std::function<QPoint()> cursorPos;
    // Shows a message to the user; a message box unless a test collects the texts.
    std::function<void(const QString&)> messageBox;

    // Handlers, named after their controls and events.
    void FormResize();
    void ptbMainPaint();
    void ptbMainMouseDown(Qt::MouseButton button);
    void ptbMainMouseMove(Qt::MouseButtons buttons, QPoint pos);
    void ptbMainMouseUp(Qt::MouseButton button);
    void tmrRecordTimer();
    void scbTimePassScroll();
    void lsvCharactorsChange();
    void btnDestMoveClick();
    void btnHelpClick();
    // A loop length chosen: one step to undo, the time bar ending at the new end.
    void cmbLoopTimeChange();

    // Own operations.
    void drawBackground();
    TCharactor* selectedCharactor() const;
    QPoint toPixel(const TPosition& p) const;
    void drawCharactor(int x, int y);

    // State, for the owner and tests.
    int currentTick() const { return m_tick; }
    QRect lastPictureRect() const { return m_lastRect; }
    const QImage& backdrop() const { return m_backdrop; }
    // The backdrop with the other characters (dimmed, at the current tick) and the selected
    // character's path: what the moving picture leaves behind.
    const QImage& scenery() const { return m_scenery; }
    // How much of the other characters shows over the backdrop (0 to 1).
    static constexpr double GhostOpacity = 0.45;
    const QImage& iconBitmap(int i) const { return m_icons.at(size_t(i)); }
    TMovePaintBox* paintBox() const { return ptbMain; }
    QListWidget* charactorList() const { return lsvCharactors; }
    QScrollBar* timePass() const { return scbTimePass; }
    // The time bar's position in seconds.
    QLabel* timeLabel() const { return lblTime; }
    // The loop's length: 1 to 60 seconds, with "to the end of the recordings" first when they
    // end before the loop does.
    QComboBox* loopChoice() const { return cmbLoopTime; }
    QTimer* recordTimer() const { return tmrRecord; }
    QPushButton* destMoveButton() const { return btnDestMove; }
    QPushButton* okButton() const { return btnOk; }
    // Each stroke and each deleted track is a step, undone and redone with the window's keys.
    QUndoStack* undoStack() const { return m_undo; }

protected:
    void done(int result) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void FormClose();
    void setTimePosition(int tick);
    void showTimeLabel();
    // The loop's length in the choice and as the time bar's end.
    void showLoopTime();
    // The second the last recorded tick of any character lies in, counted from 1 (0: nothing
    // is recorded).
    int lastRecordedSecond() const;
    // Shows the selected character where its track puts it at tick (off the area when the
    // tick is unrecorded).
    void showTick(int tick);
    // Draws the path from tick - 1 to tick (a dot when tick - 1 is unrecorded) into the scenery
    // and the canvas; the rectangle it touched.
    QRect drawPathStep(const TCharactor& c, int tick);
    // The selected character's path, clipped to the painter's clip.
    void drawPath(QPainter& p, const TCharactor& c) const;
    // Where the other characters stand at tick, with the picture each shows then.
    struct Ghost {
        QRect rect; // inside the area
        QPoint at;  // the picture's top-left corner
        int index = -1;
        int slot = -1;
        bool operator==(const Ghost&) const = default;
    };
    std::vector<Ghost> ghostsAt(int tick) const;
    // Builds the scenery inside area: backdrop, the dimmed others, the path.
    void composeScenery(const QRect& area);
    // Moves the other characters to tick, redrawing only where they were and are.
    void moveGhosts(int tick);
    // Draws the selected character's picture at the last picture rectangle onto the canvas,
    // over the scenery there.
    void drawSelectedPicture();

    TCharactorList* m_scene = nullptr;
    int m_tick = 0;
    QImage m_backdrop;
    QImage m_scenery;
    std::vector<QImage> m_icons;
    std::vector<Ghost> m_ghosts;
    QRect m_lastRect{0, 0, 0, 0};
    bool m_shown = false;

    QListWidget* lsvCharactors = nullptr;
    QPushButton* btnDestMove = nullptr;
    TMovePaintBox* ptbMain = nullptr;
    QScrollBar* scbTimePass = nullptr;
    QLabel* lblTime = nullptr;
    QComboBox* cmbLoopTime = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnHelp = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* tmrRecord = nullptr;
    QUndoStack* m_undo = nullptr;
    std::unique_ptr<TSceneEdit> m_stroke;
};

} // namespace tova

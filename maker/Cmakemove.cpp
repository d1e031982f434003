#include "Cmakemove.h"

#include "Capplication.h"

#include "Ccharactorlist.h"
#include "Cdialogs.h"
#include "Chelpviewer.h"
#include "Cplayback.h"
#include "Crasterop.h"
#include "Cundo.h"

#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QPolygon>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

namespace tova {

namespace {

constexpr int IconSize = 32;

// A new bitmap of the class library is white.
QImage newBitmap(QSize size)
{
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Pixels far outside the area are as good as any outside it; clamping keeps the conversion of a
// damaged file's huge or non-finite fractions defined.
int truncPixel(double v)
{
    if (!std::isfinite(v))
        return -1000000;
    return int(std::trunc(std::clamp(v, -1e6, 1e6)));
}

// A tick the user recorded; the others break the path.
std::optional<TPosition> recorded(const TCharactor& c, int t)
{
    const auto p = c.getMove(t);
    if (!p || *p == TCharactor::Unrecorded)
        return std::nullopt;
    return p;
}

// The path is white: the window keeps the system face colour, and the pen is black only on a
// window whose colour has red of 128 or more.
const QPen kPathPen(Qt::white, 0);

} // namespace

// ---------------------------------------------------------------------------------------------

TMovePaintBox::TMovePaintBox(TMakeMoveForm& form, QWidget* parent)
    : QWidget(parent), m_form(form), m_canvas(newBitmap(QSize(1, 1)))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A zero-sized area would turn every sample into a division by zero.
    setMinimumSize(1, 1);
}

void TMovePaintBox::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    for (const QRect& r : event->region())
        p.drawImage(r.topLeft(), m_canvas, r);
}

void TMovePaintBox::resizeEvent(QResizeEvent*)
{
    m_canvas = newBitmap(size());
    m_form.FormResize();
    m_form.ptbMainPaint();
}

void TMovePaintBox::showEvent(QShowEvent*)
{
    m_form.ptbMainPaint();
}

void TMovePaintBox::mousePressEvent(QMouseEvent* event)
{
    m_form.ptbMainMouseDown(event->button());
}

void TMovePaintBox::mouseMoveEvent(QMouseEvent* event)
{
    m_form.ptbMainMouseMove(event->buttons(), event->position().toPoint());
}

void TMovePaintBox::mouseReleaseEvent(QMouseEvent* event)
{
    m_form.ptbMainMouseUp(event->button());
}

// ---------------------------------------------------------------------------------------------

TMakeMoveForm::TMakeMoveForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("動きをつける"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    cursorPos = [] { return QCursor::pos(); };
    m_undo = new QUndoStack(this);
    addUndoActions(*this, *m_undo);
    messageBox = [this](const QString& text) { TDialogs::standard().inform(this, QStringLiteral("Tovadra"), text); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    outer->addLayout(middle, 1);

    // Panel1: the character list with its caption and the delete button.
    auto* panel1 = new QFrame(this);
    panel1->setFrameShape(QFrame::Panel);
    panel1->setFrameShadow(QFrame::Raised);
    panel1->setFixedWidth(105);
    auto* panel1Layout = new QVBoxLayout(panel1);
    panel1Layout->setContentsMargins(1, 1, 1, 1);
    panel1Layout->setSpacing(0);
    auto* panel3 = new QLabel(tr("キャラクタ"), panel1);
    panel3->setFixedHeight(32);
    panel3->setAlignment(Qt::AlignCenter);
    panel1Layout->addWidget(panel3);
    lsvCharactors = new QListWidget(panel1);
    lsvCharactors->setViewMode(QListView::IconMode);
    lsvCharactors->setIconSize(QSize(IconSize, IconSize));
    lsvCharactors->setMovement(QListView::Static);
    lsvCharactors->setResizeMode(QListView::Adjust);
    lsvCharactors->setWrapping(true);
    lsvCharactors->setWordWrap(true);
    lsvCharactors->setSelectionMode(QAbstractItemView::SingleSelection);
    lsvCharactors->setToolTip(tr("クリックしてキャラクタを選択します"));
    panel1Layout->addWidget(lsvCharactors, 1);
    auto* panel4 = new QWidget(panel1);
    panel4->setFixedHeight(41);
    btnDestMove = new QPushButton(tr("動きを削除", "button"), panel4);
    btnDestMove->setGeometry(8, 8, 89, 25);
    btnDestMove->setToolTip(tr("選択したキャラクタの動きをすべてなくす"));
    btnDestMove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    btnDestMove->setAutoDefault(false);
    panel1Layout->addWidget(panel4);
    middle->addWidget(panel1);

    ptbMain = new TMovePaintBox(*this, this);
    middle->addWidget(ptbMain, 1);

    // Panel2: the time line and the buttons.
    auto* panel2 = new QFrame(this);
    panel2->setFrameShape(QFrame::Panel);
    panel2->setFrameShadow(QFrame::Raised);
    panel2->setFixedHeight(38);
    // The time bar takes the window's width; its end is the loop's end, set beside it.
    auto* panel2Layout = new QHBoxLayout(panel2);
    panel2Layout->setContentsMargins(16, 6, 16, 6);
    panel2Layout->setSpacing(8);
    auto* label1 = new QLabel(tr("時間経過"), panel2);
    panel2Layout->addWidget(label1);
    scbTimePass = new QScrollBar(Qt::Horizontal, panel2);
    scbTimePass->setFixedHeight(16);
    scbTimePass->setMinimumWidth(201);
    scbTimePass->setRange(0, 600);
    scbTimePass->setSingleStep(1);
    scbTimePass->setPageStep(1);
    panel2Layout->addWidget(scbTimePass, 1);
    // The bar's position as time.
    lblTime = new QLabel(panel2);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblTime->setFixedWidth(64);
    panel2Layout->addWidget(lblTime);
    auto* loopLabel = new QLabel(tr("ループ"), panel2);
    panel2Layout->addWidget(loopLabel);
    cmbLoopTime = new QComboBox(panel2);
    cmbLoopTime->setObjectName(QStringLiteral("cmbLoopTime"));
    cmbLoopTime->setToolTip(tr("動きを繰り返す長さ（時間経過のバーの終わり）"));
    cmbLoopTime->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    loopLabel->setBuddy(cmbLoopTime);
    panel2Layout->addWidget(cmbLoopTime);
    btnOk = new QPushButton(QStringLiteral("OK"), panel2);
    btnOk->setFixedSize(75, 25);
    btnOk->setDefault(true);
    panel2Layout->addWidget(btnOk);
    btnHelp = new QPushButton(tr("ﾍﾙﾌﾟ"), panel2);
    btnHelp->setFixedSize(75, 25);
    btnHelp->setAutoDefault(false);
    panel2Layout->addWidget(btnHelp);
    outer->addWidget(panel2);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(true);
    StatusBar1->addWidget(new QLabel(tr(
        "左の欄からキャラクタを選択して 右のゾーンでマウスの左ボタンを下げながら自由に動かしてください。")), 1);
    outer->addWidget(StatusBar1);

    tmrRecord = new QTimer(this);
    tmrRecord->setInterval(100);

    connect(lsvCharactors, &QListWidget::itemSelectionChanged, this, guardedSlot(this, &TMakeMoveForm::lsvCharactorsChange));
    connect(lsvCharactors, &QListWidget::currentItemChanged, this, guardedSlot(this, &TMakeMoveForm::lsvCharactorsChange));
    connect(btnDestMove, &QPushButton::clicked, this, guardedSlot(this, &TMakeMoveForm::btnDestMoveClick));
    // Moves of the bar made by the program run under a signal blocker, so this is the user's
    // scrolling only, as the class library's OnScroll.
    connect(scbTimePass, &QScrollBar::valueChanged, this, guardedSlot(this, &TMakeMoveForm::scbTimePassScroll));
    connect(cmbLoopTime, &QComboBox::activated, this, guardedSlot(this, &TMakeMoveForm::cmbLoopTimeChange));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnHelp, &QPushButton::clicked, this, guardedSlot(this, &TMakeMoveForm::btnHelpClick));
    connect(tmrRecord, &QTimer::timeout, this, guardedSlot(this, &TMakeMoveForm::tmrRecordTimer));

    m_backdrop = newBitmap(ptbMain->size());
    setTimePosition(0);
    setWindowState(Qt::WindowMaximized);
}

TMakeMoveForm::~TMakeMoveForm() = default;

void TMakeMoveForm::setCharactorList(TCharactorList& scene)
{
    m_scene = &scene;
    showLoopTime();

    const QSignalBlocker block(lsvCharactors);
    lsvCharactors->clear();
    m_icons.clear();
    for (int i = 0; i < scene.getCount(); ++i) {
        const TCharactor* c = scene.getCharactor(i);
        QImage icon = newBitmap(QSize(IconSize, IconSize));
        if (const TPicture* picture = c->getGraphic(0)) {
            QPainter p(&icon);
            p.drawImage(icon.rect(), picture->image());
        }
        m_icons.push_back(icon);
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(icon)), c->getName(), lsvCharactors);
        item->setData(Qt::UserRole, i);
    }
    drawBackground();
    ptbMainPaint();
    // The first character is ready to record: the first drag needs no choice first.
    if (lsvCharactors->count() > 0)
        lsvCharactors->setCurrentRow(0);
}

void TMakeMoveForm::drawBackground()
{
    if (!m_scene)
        return;
    // Without a desktop the transparent kind leaves the backdrop as it is: the recorder does not
    // reproduce the screen the runtime will show.
    composeBackground(m_backdrop, m_scene->getSetting(), nullptr);
}

void TMakeMoveForm::FormResize()
{
    if (m_backdrop.size() != ptbMain->size()) {
        QImage resized = newBitmap(ptbMain->size());
        copyRect(resized, m_backdrop, m_backdrop.rect());
        m_backdrop = std::move(resized);
    }
    drawBackground();
}

TCharactor* TMakeMoveForm::selectedCharactor() const
{
    if (!m_scene)
        return nullptr;
    const auto items = lsvCharactors->selectedItems();
    if (items.isEmpty())
        return nullptr;
    return m_scene->getCharactor(items.first()->data(Qt::UserRole).toInt());
}

QPoint TMakeMoveForm::toPixel(const TPosition& p) const
{
    return QPoint(truncPixel(ptbMain->width() * p.x), truncPixel(ptbMain->height() * p.y));
}

void TMakeMoveForm::drawPath(QPainter& p, const TCharactor& c) const
{
    // One polyline per run of recorded ticks: an unrecorded tick breaks the line rather than
    // joining it to the far-off point that marks it.
    p.setPen(kPathPen);
    QPolygon run;
    const auto flush = [&] {
        if (run.size() == 1)
            p.drawPoint(run.front());
        else if (run.size() > 1)
            p.drawPolyline(run);
        run.clear();
    };
    for (int t = 0; t < c.getMoveCount(); ++t) {
        if (const auto at = recorded(c, t))
            run << toPixel(*at);
        else
            flush();
    }
    flush();
}

std::vector<TMakeMoveForm::Ghost> TMakeMoveForm::ghostsAt(int tick) const
{
    std::vector<Ghost> ghosts;
    if (!m_scene)
        return ghosts;
    const TCharactor* selected = selectedCharactor();
    const QSize area = m_backdrop.size();
    for (int i = 0; i < m_scene->getCount(); ++i) {
        const TCharactor* c = m_scene->getCharactor(i);
        const int count = c->getGraphicCount();
        const auto position = c->getMove(tick);
        if (c == selected || count == 0 || !position)
            continue;
        // The picture playback shows at that tick: each for one second in turn.
        const int slot = (tick / 10) % count;
        const TPicture* picture = c->getGraphic(slot);
        const QSize size(picture->width(), picture->height());
        const auto at = placement(area, *position, size);
        if (!at)
            continue;
        const QRect rect = QRect(*at, size) & QRect(QPoint(0, 0), area);
        if (!rect.isEmpty())
            ghosts.push_back(Ghost{rect, *at, i, slot});
    }
    return ghosts;
}

void TMakeMoveForm::composeScenery(const QRect& area)
{
    const QRect r = area & m_scenery.rect();
    if (r.isEmpty())
        return;
    copyRect(m_scenery, m_backdrop, r);
    // The others as playback draws them, onto a copy of the backdrop, then shown faintly over it.
    QRegion covered;
    for (const Ghost& g : m_ghosts)
        covered += g.rect & r;
    if (!covered.isEmpty()) {
        QImage layer = m_scenery.copy(r);
        for (const Ghost& g : m_ghosts)
            if (g.rect.intersects(r))
                drawCharactorPicture(layer, *m_scene->getCharactor(g.index), g.slot, g.at - r.topLeft());
        QPainter p(&m_scenery);
        p.setOpacity(GhostOpacity);
        for (const QRect& part : covered)
            p.drawImage(part.topLeft(), layer, part.translated(-r.topLeft()));
    }
    if (const TCharactor* c = selectedCharactor()) {
        QPainter p(&m_scenery);
        p.setClipRect(r);
        drawPath(p, *c);
    }
}

void TMakeMoveForm::drawSelectedPicture()
{
    const TCharactor* c = selectedCharactor();
    if (!c || !c->getGraphic(0) || m_lastRect.isEmpty())
        return;
    QImage& canvas = ptbMain->canvas();
    copyRect(canvas, m_scenery, m_lastRect);
    drawCharactorPicture(canvas, *c, 0, m_lastRect.topLeft());
}

void TMakeMoveForm::ptbMainPaint()
{
    m_scenery = m_backdrop;
    m_ghosts = ghostsAt(m_tick);
    composeScenery(m_scenery.rect());
    QImage& canvas = ptbMain->canvas();
    if (canvas.size() != m_scenery.size())
        canvas = newBitmap(m_scenery.size());
    copyRect(canvas, m_scenery, m_scenery.rect());
    // The picture stays where it was shown.
    drawSelectedPicture();
    ptbMain->update();
}

void TMakeMoveForm::moveGhosts(int tick)
{
    if (m_scenery.size() != ptbMain->canvas().size() || m_scenery.size() != m_backdrop.size()) {
        ptbMainPaint();
        return;
    }
    std::vector<Ghost> next = ghostsAt(tick);
    if (next == m_ghosts)
        return;
    QRegion dirty;
    for (const Ghost& g : m_ghosts)
        dirty += g.rect;
    for (const Ghost& g : next)
        dirty += g.rect;
    // Each part redraws the path clipped to it: many characters make one part, not hundreds.
    if (dirty.rectCount() > 16)
        dirty = dirty.boundingRect();
    m_ghosts = std::move(next);
    QImage& canvas = ptbMain->canvas();
    for (const QRect& r : dirty) {
        composeScenery(r);
        copyRect(canvas, m_scenery, r);
    }
    // The moving picture stays on top of them.
    if (dirty.intersects(m_lastRect)) {
        drawSelectedPicture();
        dirty += m_lastRect;
    }
    ptbMain->update(dirty & canvas.rect());
}

QRect TMakeMoveForm::drawPathStep(const TCharactor& c, int tick)
{
    const auto to = recorded(c, tick);
    if (!to || m_scenery.size() != ptbMain->canvas().size())
        return {};
    const QPoint b = toPixel(*to);
    const auto from = tick > 0 ? recorded(c, tick - 1) : std::nullopt;
    const QPoint a = from ? toPixel(*from) : b;
    for (QImage* target : {&m_scenery, &ptbMain->canvas()}) {
        QPainter p(target);
        p.setPen(kPathPen);
        if (a == b)
            p.drawPoint(b);
        else
            p.drawLine(a, b);
    }
    return QRect(a, b).normalized().adjusted(-1, -1, 1, 1) & m_scenery.rect();
}

void TMakeMoveForm::drawCharactor(int x, int y)
{
    QImage& canvas = ptbMain->canvas();
    QRegion dirty;
    if (!m_lastRect.isEmpty()) {
        copyRect(canvas, m_scenery.size() == canvas.size() ? m_scenery : m_backdrop, m_lastRect);
        dirty += m_lastRect;
    }
    const TCharactor* c = selectedCharactor();
    if (const TPicture* picture = c ? c->getGraphic(0) : nullptr) {
        const int w = picture->width();
        const int h = picture->height();
        m_lastRect = QRect(x - w / 2, y - h / 2, w, h);
        // As playback draws it: its outline shows what lies below.
        drawCharactorPicture(canvas, *c, 0, m_lastRect.topLeft());
        dirty += m_lastRect;
    }
    // Only the two rectangles go to the screen, never the whole area.
    ptbMain->update(dirty & canvas.rect());
}

void TMakeMoveForm::ptbMainMouseDown(Qt::MouseButton)
{
    if (selectedCharactor()) {
        if (m_scene && !m_stroke)
            m_stroke = std::make_unique<TSceneEdit>(*m_undo, *m_scene, tr("動きの記録"), [this] {
                ptbMainPaint();
                showTick(m_tick);
                showLoopTime();
            });
        tmrRecord->start();
        return;
    }
    if (!m_scene || m_scene->getCount() == 0)
        messageBox(tr("まずは キャラクタを作ってください"));
    else
        messageBox(tr("キャラクタを選択してください"));
}

void TMakeMoveForm::ptbMainMouseMove(Qt::MouseButtons buttons, QPoint pos)
{
    if ((buttons & Qt::LeftButton) && selectedCharactor())
        drawCharactor(pos.x(), pos.y());
}

void TMakeMoveForm::ptbMainMouseUp(Qt::MouseButton)
{
    tmrRecord->stop();
    if (auto stroke = std::move(m_stroke))
        stroke->commit();
    // The stroke may have moved the last recorded tick.
    showLoopTime();
}

int TMakeMoveForm::lastRecordedSecond() const
{
    int last = -1;
    for (int i = 0; m_scene && i < m_scene->getCount(); ++i) {
        const TCharactor& c = *m_scene->getCharactor(i);
        for (int t = c.getMoveCount() - 1; t > last; --t)
            if (const auto p = c.getMove(t); p && *p != TCharactor::Unrecorded) {
                last = t;
                break;
            }
    }
    // Ticks 0 to last need the loop's whole seconds up to and including last's.
    return last < 0 ? 0 : last / 10 + 1;
}

void TMakeMoveForm::showLoopTime()
{
    if (!m_scene)
        return;
    const int loop = m_scene->getLoopTime();
    scbTimePass->setMaximum(int(std::clamp<qint64>(qint64(loop) * 10, 0, INT_MAX)));
    const QSignalBlocker block(cmbLoopTime);
    cmbLoopTime->clear();
    // Recordings shorter than the loop: ending the loop where they end comes first.
    const int last = lastRecordedSecond();
    if (last > 0 && last < loop)
        cmbLoopTime->addItem(tr("記録の終わりまで（%1 秒）").arg(last), last);
    for (int seconds = 1; seconds <= TCharactor::TrackLength / 10; ++seconds)
        cmbLoopTime->addItem(tr("%1 秒").arg(seconds), seconds);
    // A length no choice gives (from a file) is shown as it is.
    if (cmbLoopTime->findData(loop) < 0)
        cmbLoopTime->addItem(tr("%1 秒").arg(loop), loop);
    // The plain length, not the first choice that may give the same.
    for (int i = cmbLoopTime->count() - 1; i >= 0; --i)
        if (cmbLoopTime->itemData(i).toInt() == loop) {
            cmbLoopTime->setCurrentIndex(i);
            break;
        }
}

void TMakeMoveForm::cmbLoopTimeChange()
{
    if (!m_scene)
        return;
    const int seconds = cmbLoopTime->currentData().toInt();
    if (seconds <= 0 || seconds == m_scene->getLoopTime()) {
        showLoopTime();
        return;
    }
    TSceneEdit step(*m_undo, *m_scene, tr("ループの長さ"), [this] { showLoopTime(); });
    m_scene->setLoopTime(seconds);
    step.commit();
    showLoopTime();
    if (m_tick > scbTimePass->maximum()) {
        m_tick = scbTimePass->maximum();
        setTimePosition(m_tick);
        moveGhosts(m_tick);
        showTick(m_tick);
    }
}

void TMakeMoveForm::tmrRecordTimer()
{
    if (!m_scene)
        return;
    // Runs on past the loop (to 610 ticks with the default 60 s) without recording; the track
    // itself drops ticks at or beyond its length.
    if (m_tick / 10 > m_scene->getLoopTime())
        return;
    const QPoint at = ptbMain->mapFromGlobal(cursorPos());
    if (TCharactor* c = selectedCharactor()) {
        c->setMove(m_tick, double(at.x()) / double(ptbMain->width()),
                   double(at.y()) / double(ptbMain->height()));
        // The path grows under the cursor: only the new step reaches the screen, with the
        // picture drawn again where the step crossed it.
        const QRect step = drawPathStep(*c, m_tick);
        if (!step.isEmpty()) {
            QRegion dirty(step);
            if (step.intersects(m_lastRect)) {
                drawSelectedPicture();
                dirty += m_lastRect;
            }
            ptbMain->update(dirty & ptbMain->canvas().rect());
        }
    }
    ++m_tick;
    setTimePosition(m_tick);
    moveGhosts(m_tick);
}

void TMakeMoveForm::scbTimePassScroll()
{
    m_tick = scbTimePass->value();
    showTimeLabel();
    moveGhosts(m_tick);
    showTick(m_tick);
}

void TMakeMoveForm::showTick(int tick)
{
    const TCharactor* c = selectedCharactor();
    if (!c)
        return;
    if (const auto p = c->getMove(tick)) {
        const QPoint px = toPixel(*p);
        drawCharactor(px.x(), px.y());
    } else {
        drawCharactor(-200, -200);
    }
}

void TMakeMoveForm::lsvCharactorsChange()
{
    m_tick = 0;
    setTimePosition(0);
    // The chosen character's path, and the character where it is at the start.
    m_lastRect = QRect(0, 0, 0, 0);
    ptbMainPaint();
    showTick(0);
}

void TMakeMoveForm::btnDestMoveClick()
{
    TCharactor* c = selectedCharactor();
    if (!c) {
        messageBox(tr("まずはキャラクタを選択してください。"));
        return;
    }
    TSceneEdit step(*m_undo, *m_scene, tr("動きを削除"), [this] {
        ptbMainPaint();
        showTick(m_tick);
        showLoopTime();
    });
    c->clearMove();
    step.commit();
    showLoopTime();
    m_tick = 0;
    setTimePosition(0);
    ptbMainPaint();
    showTick(0);
}

void TMakeMoveForm::btnHelpClick()
{
    showHelpTopic(this, HelpContextMakeMove);
}

void TMakeMoveForm::setTimePosition(int tick)
{
    const QSignalBlocker block(scbTimePass);
    scbTimePass->setValue(tick); // the bar keeps its maximum when the tick runs past it
    showTimeLabel();
}

void TMakeMoveForm::showTimeLabel()
{
    lblTime->setText(tr("%1 秒").arg(scbTimePass->value() / 10.0, 0, 'f', 1));
}

void TMakeMoveForm::FormClose()
{
    tmrRecord->stop();
    // A stroke still held when the window closes is kept like any other.
    if (auto stroke = std::move(m_stroke))
        stroke->commit();
}

void TMakeMoveForm::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TMakeMoveForm::showEvent(QShowEvent* e)
{
    // Without a window manager the maximised state is only a hint: take the screen's work area.
    if (!m_shown && (windowState() & Qt::WindowMaximized) && screen())
        setGeometry(screen()->availableGeometry());
    m_shown = true;
    QDialog::showEvent(e);
}

bool TMakeMoveForm::event(QEvent* e)
{
    // The window system repaints an area that was covered (by a message box, the help window or
    // another program); here that is when the window becomes active again.
    if (e->type() == QEvent::WindowActivate && ptbMain->isVisible())
        ptbMainPaint();
    return QDialog::event(e);
}

} // namespace tova

/*
 * An editor window for the scene's characters and their pictures. The scroll area holds one group
 * box per character and, after them, one empty group for a new character. Each group holds picture
 * boxes for its filled slots plus one empty box after them. Clicks, drops and pop-up menus on the
 * boxes go to the form, which changes the scene inside a TSceneEdit step on its own undo stack and
 * then adds, removes or renumbers boxes to match. setCharactorList must come before any editing,
 * since it sets the scene and builds the boxes; rebuild recreates every box from the scene.
 */
#include "Cmakegraph.h"

#include "Capplication.h"

#include "Ccharactorlist.h"
#include "Cdialogs.h"
#include "Chelpviewer.h"
#include "Cothers.h"
#include "Cerrors.h"
#include "Ctransdlg.h"
#include "Cundo.h"
#include "Cfilemanage.h"
#include "Cworkfolder.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QUndoStack>
#include <memory>

namespace tova {
namespace {

// The local picture files among dropped URLs, in their order.
QStringList droppedPictures(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    // URLs that are not local files, and files that TPicture::isPictureFile refuses, are skipped.
    // An empty result makes the boxes refuse the drag.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && TPicture::isPictureFile(url.toLocalFile()))
            files << url.toLocalFile();
    return files;
}

// Group n stands at y = kGroupTop + TCharactorBox::Step * n. Within a group, the box for slot s
// stands at x = kBoxLeft + TPictureBox::Step * s. setIndex and setSlot keep these positions in
// step with the numbers.
constexpr int kGroupLeft = 16;
constexpr int kGroupTop = 16;
constexpr int kGroupCreatedWidth = 241;
constexpr int kBoxLeft = 16;
constexpr int kBoxTop = 24;

} // namespace

// ---- TPictureBox ----

TPictureBox::TPictureBox(TMakeGraphForm& form, TCharactorBox& group, int slot)
    : QWidget(&group), m_form(&form), m_group(&group), m_slot(slot)
{
    setGeometry(kBoxLeft + Step * slot, kBoxTop, Size, Size);
    setAutoFillBackground(false);
    setObjectName(QStringLiteral("ptbCharactor"));
    setAcceptDrops(true);
}

void TPictureBox::setSlot(int slot)
{
    // Called after a box before this one is removed, so the remaining boxes close the gap and each
    // box's slot stays equal to its graphic index.
    m_slot = slot;
    move(kBoxLeft + Step * slot, kBoxTop);
}

void TPictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const TCharactor* chara = m_form->charactorOf(*this);
    // Prompt text is drawn in two cases: for the empty box after the last picture, whose slot
    // equals getGraphicCount, and for any box whose character does not exist yet (charactorOf
    // gives null).
    if (chara && m_slot < chara->getGraphicCount()) {
        // At its own size, from the top-left corner; a larger picture is cut off at the edges.
        painter.setClipRect(rect());
        painter.drawImage(QPoint(0, 0), chara->getGraphic(m_slot)->image());
        return;
    }
    const QString text = tr("クリックしてください");
    const QFontMetrics fm(font());
    // Integer division rounds toward zero: a text wider than the box starts left of it.
    const int x = (width() - fm.horizontalAdvance(text)) / 2;
    // drawText takes the baseline, so the ascent is added to the centred top edge.
    const int y = (height() - fm.height()) / 2;
    painter.setPen(Qt::white);
    painter.drawText(x, y + fm.ascent(), text);
}

void TPictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release inside the box counts, so pressing and then dragging out of the
    // box does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        guarded([this] { m_form->ptbCharactor0Click(*this); });
}

void TPictureBox::contextMenuEvent(QContextMenuEvent* event)
{
    guarded([&] { m_form->popupCharactor(*this, event->globalPos()); });
}

void TPictureBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedPictures(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TPictureBox::dropEvent(QDropEvent* event)
{
    const QStringList files = droppedPictures(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // Loaded once the drop has returned: an error box must not hold the dragging program waiting.
    QPointer<TPictureBox> self(this);
    // The box may be deleted by a rebuild or a removal before the queued call runs, so the
    // QPointer is checked first. Because the call is queued on m_form, it is not run at all if the
    // form is gone.
    QMetaObject::invokeMethod(
        m_form, [self, files] {
            if (self)
                self->m_form->loadPictures(*self, files);
        },
        Qt::QueuedConnection);
}

// ---- TCharactorBox ----

TCharactorBox::TCharactorBox(TMakeGraphForm& form, QWidget* parent, int index)
    : QGroupBox(parent), m_form(&form), m_index(index)
{
    // The index fixes the group's vertical place; setIndex moves it when groups before it are
    // removed.
    setGeometry(kGroupLeft, kGroupTop + Step * index, kGroupCreatedWidth, Height);
    setObjectName(QStringLiteral("gpbCharactor"));
}

void TCharactorBox::setIndex(int index)
{
    m_index = index;
    move(kGroupLeft, kGroupTop + Step * index);
}

void TCharactorBox::contextMenuEvent(QContextMenuEvent* event)
{
    guarded([&] { m_form->popupGroupBox(*this, event->globalPos()); });
}

// ---- TMakeGraphForm ----

TMakeGraphForm::TMakeGraphForm(QWidget* parent) : QDialog(parent), m_dialogs(&TDialogs::standard())
{
    setWindowTitle(tr("キャラクタを作る"));
    // The window's own history, for steps taken while it is open. The main window records the
    // whole visit as one step of its own.
    m_undo = new QUndoStack(this);
    addUndoActions(*this, *m_undo);
    setObjectName(QStringLiteral("TMakeGraphForm"));
    // Client 504 x 397 at first: the scroll box, a 41-pixel button panel and a 19-pixel status
    // bar. Larger, the scroll box grows and shows more boxes and characters.
    setMinimumSize(504, 397);
    resize(504, 397);
    setSizeGripEnabled(true);

    m_pnlCharactors = new QScrollArea(this);
    m_pnlCharactors->setObjectName(QStringLiteral("pnlCharactors"));
    m_pnlCharactors->setGeometry(8, 8, 481, 329);
    // The contents widget's size comes from fitContents, so the area scrolls over every group
    // instead of squeezing them into the view.
    m_pnlCharactors->setWidgetResizable(false);
    m_contents = new QWidget;
    // A 1 x 1 placeholder until the first group box makes fitContents size it.
    m_contents->resize(1, 1);
    m_pnlCharactors->setWidget(m_contents);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlButtons"));
    // At the first size the panel's top is 397 - 19 - 41 = 337, directly above the status bar.
    panel->setGeometry(0, 397 - 19 - 41, 504, 41);
    auto* ok = new QPushButton(QStringLiteral("OK"), panel);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setGeometry(176, 8, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* help = new QPushButton(tr("ヘルプ(&H)"), panel);
    help->setObjectName(QStringLiteral("btnHelp"));
    help->setGeometry(264, 8, 75, 25);
    help->setAutoDefault(false);
    connect(help, &QPushButton::clicked, this, &TMakeGraphForm::btnHelpClick);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->setGeometry(0, 397 - 19, 504, 19);
    m_statusBar->showMessage(tr("クリックしてキャラクタの画像をロードしてください"));
}

TMakeGraphForm::~TMakeGraphForm() = default;

void TMakeGraphForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    // The margins match the constructor: at 504 x 397 this gives 481 x 329, the scroll area's
    // first geometry.
    m_pnlCharactors->setGeometry(8, 8, w - 23, h - 68);
    if (auto* panel = findChild<QWidget*>(QStringLiteral("pnlButtons"), Qt::FindDirectChildrenOnly)) {
        panel->setGeometry(0, h - 19 - 41, w, 41);
        // OK and Help stay in the middle, where they stand at the first size.
        const int shift = (w - 504) / 2;
        if (auto* ok = panel->findChild<QPushButton*>(QStringLiteral("btnOk")))
            ok->move(176 + shift, 8);
        if (auto* help = panel->findChild<QPushButton*>(QStringLiteral("btnHelp")))
            help->move(264 + shift, 8);
    }
    m_statusBar->setGeometry(0, h - 19, w, 19);
}

void TMakeGraphForm::setCharactorList(TCharactorList& scene)
{
    m_scene = &scene;
    rebuild();
}

void TMakeGraphForm::rebuild()
{
    // Old groups are hidden at once so they stop drawing, and are freed by the event loop, so a
    // box whose handler is still running is not deleted under it.
    for (TCharactorBox* group : m_groups) {
        group->hide();
        group->deleteLater();
    }
    m_groups.clear();
    TCharactorList& scene = *m_scene;
    for (int i = 0; i < scene.getCount(); ++i) {
        TCharactorBox* group = addCharactorBox();
        const int n = scene.getCharactor(i)->getGraphicCount();
        // Slot 0 already comes from addCharactorBox. A character with n pictures gets slots 0..n,
        // the last one empty; for example, n = 3 gives slots 0 to 3, with slot 3 showing the
        // prompt. Slots stop at 9.
        for (int s = 1; s <= std::min(n, 9); ++s)
            addPictureBox(*group, s);
    }
    // The trailing empty group has the index equal to the scene's count, which placePicture takes
    // to mean "create a new character".
    addCharactorBox();
}

TCharactor* TMakeGraphForm::charactorOf(const TPictureBox& box) const
{
    return m_scene ? m_scene->getCharactor(box.group().index()) : nullptr;
}

TCharactorBox* TMakeGraphForm::addCharactorBox()
{
    // The index is the number of groups so far, so groups stay numbered 0..size-1 in their order.
    auto* group = new TCharactorBox(*this, m_contents, int(m_groups.size()));
    m_groups.push_back(group);
    updateCaption(*group);
    addPictureBox(*group, 0);
    group->show();
    fitContents();
    return group;
}

TPictureBox* TMakeGraphForm::addPictureBox(TCharactorBox& group, int slot)
{
    auto* box = new TPictureBox(*this, group, slot);
    group.m_boxes.push_back(box);
    // The group widens to one box width past the new box's right edge.
    group.resize(box->x() + TPictureBox::Size + TPictureBox::Size, TCharactorBox::Height);
    box->show();
    fitContents();
    return box;
}

void TMakeGraphForm::removePictureBox(TCharactorBox& group, TPictureBox* box)
{
    auto& boxes = group.m_boxes;
    const int removed = box->slot();
    // Boxes after the removed slot move down by one, matching the character's graphics after
    // deleteGraphic. For example, removing slot 1 of 0, 1, 2, 3 turns 2 and 3 into 1 and 2.
    for (TPictureBox* other : boxes)
        if (other->slot() > removed)
            other->setSlot(other->slot() - 1);
    boxes.erase(std::find(boxes.begin(), boxes.end(), box));
    // The box may be the one whose pop-up menu is still unwinding: free it from the event loop.
    box->hide();
    box->deleteLater();
}

void TMakeGraphForm::removeCharactorBox(TCharactorBox* group)
{
    while (!group->m_boxes.empty())
        removePictureBox(*group, group->m_boxes.back());
    // The groups after the removed one are renumbered and moved up by one step each.
    const auto it = std::find(m_groups.begin(), m_groups.end(), group);
    const auto pos = it - m_groups.begin();
    m_groups.erase(it);
    for (auto i = size_t(pos); i < m_groups.size(); ++i) {
        m_groups[i]->setIndex(int(i));
        // The empty group's caption follows its index.
        updateCaption(*m_groups[i]);
    }
    group->hide();
    group->deleteLater();
    fitContents();
}

void TMakeGraphForm::updateCaption(TCharactorBox& group)
{
    const TCharactor* chara = m_scene ? m_scene->getCharactor(group.index()) : nullptr;
    QString caption = chara ? chara->getName() : tr("キャラクタ") + QString::number(group.index());
    // Shown as typed: an ampersand in a name is not a keyboard accelerator.
    group.setTitle(caption.replace(u'&', QStringLiteral("&&")));
}

void TMakeGraphForm::fitContents()
{
    QRect bounds;
    for (const TCharactorBox* group : m_groups)
        bounds |= group->geometry();
    // The bounding rectangle of all groups, plus a margin on the right and bottom equal to the
    // left and top offsets.
    m_contents->resize(bounds.right() + 1 + kGroupLeft, bounds.bottom() + 1 + kGroupTop);
}

void TMakeGraphForm::ptbCharactor0Click(TPictureBox& box)
{
    if (!m_scene)
        return;
    const QString file = m_dialogs->openFileName(this, tr("キャラクタの画像を選んでください"), TOthersForm::pictureFilter());
    // An empty name means the dialog was cancelled; the scene is left untouched.
    if (file.isEmpty())
        return;
    loadPicture(box, file);
}

void TMakeGraphForm::loadPictures(TPictureBox& box, const QStringList& files)
{
    if (!m_scene)
        return;
    // One file may be an animation to spread over the boxes; of several, each goes in one box.
    if (files.size() == 1) {
        loadPicture(box, files.constFirst());
        return;
    }
    TCharactorBox& group = box.group();
    int slot = box.slot();
    for (const QString& file : files) {
        // Each load adds the next box while the character has room; past its last slot the
        // remaining files are left out.
        const auto& boxes = group.boxes();
        // Each load adds the box for the next slot through placePicture. The next slot's box
        // therefore exists unless the character's last slot was just filled.
        const auto next = std::find_if(boxes.begin(), boxes.end(), [slot](TPictureBox* b) { return b->slot() == slot; });
        if (next == boxes.end())
            break;
        // When several files are dropped, frames are not offered: each file goes in as a single
        // picture.
        loadPicture(**next, file, false);
        ++slot;
    }
}

void TMakeGraphForm::loadPicture(TPictureBox& box, const QString& file, bool offerFrames)
{
    if (offerFrames && loadFrames(box, file))
        return;
    // If placePicture throws, commit is skipped and the exception goes on to the caller.
    TSceneEdit step(*m_undo, *m_scene, tr("画像の読み込み"), [this] { rebuild(); });
    placePicture(box, file, {});
    step.commit();
}

bool TMakeGraphForm::loadFrames(TPictureBox& box, const QString& file)
{
    // The slots from this box to the last one. On the last slot, room is 1, the file's frames are
    // not even counted, and the file loads as one picture.
    const int room = TCharactor::SlotCount - box.slot();
    const int count = room > 1 ? TPicture::frameCount(file) : 1;
    if (count < 2)
        return false;
    // n is clipped to the free slots. For example, a 12-frame file with room 5 loads 5 frames.
    const int n = std::min(count, room);
    const QString name = QFileInfo(file).fileName();
    if (!m_dialogs->askQuestion(this, tr("アニメーション"),
                                tr("「%1」は %2 コマのアニメーションです。\n"
                                               "この箱から後ろの箱へ、%3 コマを読み込みますか？\n"
                                               "「いいえ」を選ぶと最初のコマだけを読み込みます。")
                                    .arg(name, QString::number(count), QString::number(n))))
        return false;
    const QString shown = QDir::toNativeSeparators(file);
    // The scene's pixel budget is checked before any frame is decoded: frames the scene could not
    // be saved with are refused at once, not after seconds of decoding and gigabytes of memory.
    const QSize frameSize = QImageReader(file).size();
    if (frameSize.isValid()) {
        qint64 replaced = 0;
        // Pictures in the slots about to be overwritten leave the budget, so only the net change
        // is checked.
        if (const TCharactor* c = charactorOf(box))
            for (int slot = box.slot(); slot < box.slot() + n; ++slot)
                if (const TPicture* p = c->getGraphic(slot))
                    replaced += p->decodedPixels();
        // 64-bit product. For example, frames of 100 x 50 with n = 4 add 20000 pixels.
        const qint64 adding = qint64(frameSize.width()) * frameSize.height() * n;
        if (scenePixels(*m_scene) - replaced + adding > TPicture::maxScenePixels())
            throw EPixelBudget(tr("「%1」の %2 コマは合わせて大きすぎるため読み込めません（1 つのシーンの画像は合計 %3 メガピクセルまでです）")
                                   .arg(name, QString::number(n), QString::number((TPicture::maxScenePixels() + 500000) / 1000000)),
                               QStringLiteral("%1 x %2 x %3").arg(frameSize.width()).arg(frameSize.height()).arg(n));
    }
    // Decoded and written before the scene changes, one frame at a time with the window still
    // answering: Cancel (or a failure) removes what was written and leaves the scene as it was.
    // Each frame becomes a PNG picture of its own in the work folder, so the scene holds plain
    // single pictures.
    QProgressDialog progress(tr("「%1」のコマを読み込んでいます…").arg(name), tr("キャンセル"), 0, n, this);
    progress.setObjectName(QStringLiteral("frameProgress"));
    progress.setWindowTitle(tr("アニメーション"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(500);
    progress.setValue(0);
    QStringList written;
    const auto removeWritten = [&written] {
        for (const QString& f : written)
            QFile::remove(f);
    };
    // Frame k is written as the stem plus k and ".png". saveStreamUnique returns the name actually
    // used, and that name is what gets recorded.
    const QString stem = getWorkPath() + QFileInfo(file).completeBaseName() + u'_';
    try {
        TPicture::loadFrames(file, n, shown, [&](const QImage& decoded) {
            const int k = int(written.size());
            QBuffer png;
            png.open(QIODevice::WriteOnly);
            // Converted to a 32-bit format, keeping alpha only when the frame has it.
            const QImage frame = decoded.convertToFormat(decoded.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            if (!QImageWriter(&png, "png").write(frame))
                throw EInvalidGraphic(msg::pictureOutOfMemory(shown), QStringLiteral("frame %1 not encoded").arg(k));
            png.close();
            // Reopened for reading so that saving starts at the first byte of the encoded picture.
            png.open(QIODevice::ReadOnly);
            written << saveStreamUnique(png, stem + QString::number(k) + QStringLiteral(".png"), png.size());
            progress.setValue(k + 1);
            QCoreApplication::processEvents();
            // The callback's result turns false once Cancel has been pressed.
            return !progress.wasCanceled();
        });
    } catch (...) {
        removeWritten();
        throw;
    }
    if (progress.wasCanceled()) {
        removeWritten();
        // Cancel still counts as handled (true), so loadPicture does not go on to load the first
        // frame on its own.
        return true;
    }
    progress.close();
    TSceneEdit step(*m_undo, *m_scene, tr("画像の読み込み"), [this] { rebuild(); });
    TCharactorBox& group = box.group();
    int placed = 0;
    try {
        // The loop stops early if a slot has no box, though placePicture adds the next box as each
        // frame lands.
        for (int slot = box.slot(); placed < written.size(); ++slot, ++placed) {
            const auto& boxes = group.boxes();
            const auto at = std::find_if(boxes.begin(), boxes.end(), [slot](TPictureBox* b) { return b->slot() == slot; });
            if (at == boxes.end())
                break;
            placePicture(**at, written[placed], tr("%1 (%2 コマ目)").arg(shown, QString::number(placed + 1)));
        }
    } catch (...) {
        // The frames placed so far stay, as one step that undo takes back.
        if (placed > 0)
            step.commit();
        throw;
    }
    step.commit();
    // The frames' own names were only the way in: each slot holds a name of its own.
    for (const QString& f : written)
        QFile::remove(f);
    return true;
}

void TMakeGraphForm::placePicture(TPictureBox& box, const QString& file, const QString& shownName)
{
    TCharactorBox& group = box.group();
    TCharactor* chara = nullptr;
    // Only the trailing empty group has an index equal to the count. A picture placed there
    // creates the character, and its name carries the new index, count - 1.
    const bool created = group.index() == m_scene->getCount();
    if (created) {
        chara = m_scene->addCharactor();
        chara->setName(tr("キャラクタ") + QString::number(m_scene->getCount() - 1));
    } else {
        chara = m_scene->getCharactor(group.index());
    }
    try {
        chara->setGraphicFile(box.slot(), file, shownName);
    } catch (...) {
        // A new character whose first picture failed would have no picture, and the editor
        // offers no way to remove a character without one: take it back.
        if (created)
            m_scene->deleteCharactor(m_scene->getCount() - 1);
        throw;
    }
    updateCaption(group);
    box.update();
    const auto& boxes = group.boxes();
    // Filling the group's last box adds an empty box after it while the character has slots left.
    // If this group was also the last group, a new empty group follows.
    if (boxes.back() == &box && boxes.size() < size_t(TCharactor::SlotCount)) {
        addPictureBox(group, box.slot() + 1);
        if (m_groups.back() == &group)
            addCharactorBox();
    }
}

void TMakeGraphForm::mDelPicClick(TPictureBox& box)
{
    TCharactor* chara = charactorOf(box);
    if (!chara || box.slot() >= chara->getGraphicCount())
        return;
    if (!m_dialogs->askYesNo(this, QStringLiteral("Caption"), tr("この絵を削除してよろしいですか？")))
        return;
    TCharactorBox& group = box.group();
    TSceneEdit step(*m_undo, *m_scene, tr("絵の削除"), [this] { rebuild(); });
    // The graphic is deleted first so that removePictureBox's renumbering matches the character's
    // remaining slots.
    chara->deleteGraphic(box.slot());
    removePictureBox(group, &box);
    for (TPictureBox* other : group.boxes())
        other->update();
    // The last picture gone takes the character with it, and the groups below are renumbered by
    // removeCharactorBox.
    if (chara->getGraphicCount() == 0) {
        m_scene->deleteCharactor(group.index());
        removeCharactorBox(&group);
    }
    step.commit();
}

void TMakeGraphForm::mTransClick(TPictureBox& box)
{
    TCharactor* chara = charactorOf(box);
    if (!chara)
        return;
    TSceneEdit step(*m_undo, *m_scene, tr("輪郭の透明化"), [this] { rebuild(); });
    TTransDlg dialog(this);
    dialog.setCharactor(*chara);
    // Only an accepted dialog commits the step.
    if (dialog.exec() == QDialog::Accepted)
        step.commit();
}

void TMakeGraphForm::mCharaNameClick(TCharactorBox& group)
{
    TCharactor* chara = m_scene ? m_scene->getCharactor(group.index()) : nullptr;
    if (!chara)
        return;
    TSceneEdit step(*m_undo, *m_scene, tr("名前の設定"), [this] { rebuild(); });
    chara->setName(m_dialogs->inputBox(this, tr("名前の設定"),
                                       tr("キャラクタの名前を入力してください。"), chara->getName()));
    step.commit();
    // The caption is refreshed after the step, showing the name as entered.
    updateCaption(group);
}

void TMakeGraphForm::btnHelpClick()
{
    showHelpTopic(this, HelpContext);
}

QStringList TMakeGraphForm::pictureMenuCaptions()
{
    return {tr("絵を削除する(&D)"), tr("輪郭の透明化(&T)")};
}

QStringList TMakeGraphForm::groupMenuCaptions()
{
    return {tr("名前を設定")};
}

void TMakeGraphForm::popupCharactor(TPictureBox& box, const QPoint& globalPos)
{
    // While the menu runs, events go on, so the box may be deleted; the chosen action is applied
    // only if the box still exists.
    QPointer<TPictureBox> target(&box);
    QMenu menu(this);
    const QStringList captions = pictureMenuCaptions();
    QAction* del = menu.addAction(captions[0]);
    QAction* trans = menu.addAction(captions[1]);
    QAction* chosen = menu.exec(globalPos);
    if (!target)
        return;
    if (chosen == del)
        mDelPicClick(*target);
    else if (chosen == trans)
        mTransClick(*target);
}

void TMakeGraphForm::popupGroupBox(TCharactorBox& group, const QPoint& globalPos)
{
    QPointer<TCharactorBox> target(&group);
    QMenu menu(this);
    QAction* name = menu.addAction(groupMenuCaptions()[0]);
    // The action is applied only when the name item was chosen and the group still exists after
    // the menu closes.
    if (menu.exec(globalPos) == name && target)
        mCharaNameClick(*target);
}

} // namespace tova

/*
 * Implements undo by swapping whole scene snapshots. TSceneEdit clones the scene when it is
 * created; commit compares that clone with the live scene and, when they differ, hands it to a
 * TSceneStep pushed onto the stack. Each later undo or redo swaps the step's copy with the live
 * scene's content, so the held copy alternates between the before and after states. addUndoActions
 * wires two window actions to the stack and keeps their enabled state in step with it.
 */
#include "Cundo.h"

#include "Ccharactorlist.h"

#include <QCoreApplication>
#include <QAction>
#include <QKeySequence>
#include <QUndoStack>
#include <QWidget>

namespace tova {

TSceneStep::TSceneStep(TCharactorList& scene, std::unique_ptr<TCharactorList> before, const QString& text,
                       std::function<void()> refresh)
    : QUndoCommand(text), m_scene(scene), m_other(std::move(before)), m_refresh(std::move(refresh))
{
}

TSceneStep::~TSceneStep() = default;

void TSceneStep::undo()
{
    swapIn();
}

void TSceneStep::redo()
{
    // QUndoStack::push redoes at once; the change is already in the scene then.
    if (m_done) {
        // Clearing the flag makes every later redo, after an undo, swap for real.
        m_done = false;
        return;
    }
    swapIn();
}

void TSceneStep::swapIn()
{
    // After an undo m_other holds the changed scene, so the next redo's swap restores it.
    m_scene.swap(*m_other);
    // The refresh runs after the swap so views show the content now in the scene.
    if (m_refresh)
        m_refresh();
}

TSceneEdit::TSceneEdit(QUndoStack& stack, TCharactorList& scene, QString text, std::function<void()> refresh)
    : m_stack(stack), m_scene(scene), m_text(std::move(text)), m_refresh(std::move(refresh)), m_before(scene.clone())
{
}

TSceneEdit::~TSceneEdit() = default;

void TSceneEdit::commit()
{
    // Looking is no edit: a scene as it was leaves the history (the redo steps too) and the
    // saved state alone.
    if (m_before && !m_before->sameAs(m_scene))
        m_stack.push(new TSceneStep(m_scene, std::move(m_before), m_text, m_refresh));
}

TUndoActions addUndoActions(QWidget& owner, QUndoStack& stack)
{
    auto* undo = new QAction(QCoreApplication::translate("tova::TUndo", "元に戻す"), &owner);
    undo->setObjectName(QStringLiteral("mUndo"));
    // Falls back to Ctrl+Z when the platform lists no undo binding.
    undo->setShortcuts(QKeySequence::keyBindings(QKeySequence::Undo).isEmpty()
                           ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Z)}
                           : QKeySequence::keyBindings(QKeySequence::Undo));
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    // Ctrl+Shift+Z everywhere, whatever else the desktop's table offers.
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)))
        redoKeys.prepend(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    auto* redo = new QAction(QCoreApplication::translate("tova::TUndo", "やり直し"), &owner);
    redo->setObjectName(QStringLiteral("mRedo"));
    redo->setShortcuts(redoKeys);
    for (QAction* a : {undo, redo}) {
        // Window context lets the keys work from any child of the owner's window.
        a->setShortcutContext(Qt::WindowShortcut);
        owner.addAction(a);
    }
    // Only the starting state is set here; later changes arrive through the stack's signals.
    undo->setEnabled(stack.canUndo());
    redo->setEnabled(stack.canRedo());
    QObject::connect(undo, &QAction::triggered, &stack, &QUndoStack::undo);
    QObject::connect(redo, &QAction::triggered, &stack, &QUndoStack::redo);
    QObject::connect(&stack, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    QObject::connect(&stack, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    return {undo, redo};
}

} // namespace tova

#pragma once
// The scene's history for undo and redo. A step keeps the scene as it was on the other side of
// the change, as a clone that shares every picture's pixels and names the same work-folder files
// (which stay until the maker closes), and swaps it with the live scene's content: windows that
// hold the scene keep holding the same object.
#include <QString>
#include <QUndoCommand>
#include <functional>
#include <memory>

class QAction;
class QUndoStack;
class QWidget;

namespace tova {

class TCharactorList;

class TSceneStep : public QUndoCommand {
public:
    // before: the scene as it was before the change, which scene already holds.
    TSceneStep(TCharactorList& scene, std::unique_ptr<TCharactorList> before, const QString& text,
               std::function<void()> refresh = {});
    ~TSceneStep() override;

    void undo() override;
    void redo() override;

private:
    void swapIn();

    TCharactorList& m_scene;
    std::unique_ptr<TCharactorList> m_other;
    std::function<void()> m_refresh;
    bool m_done = true; // pushed after the change was made
};

// Takes the scene's state when created and, on commit, pushes the change made since as one step,
// when there is one. Without a commit (an error on the way) nothing is pushed.
class TSceneEdit {
public:
    TSceneEdit(QUndoStack& stack, TCharactorList& scene, QString text, std::function<void()> refresh = {});
    ~TSceneEdit();
    TSceneEdit(const TSceneEdit&) = delete;
    TSceneEdit& operator=(const TSceneEdit&) = delete;
    void commit();

private:
    QUndoStack& m_stack;
    TCharactorList& m_scene;
    QString m_text;
    std::function<void()> m_refresh;
    std::unique_ptr<TCharactorList> m_before;
};

// "元に戻す" (Ctrl+Z) and "やり直し" (Ctrl+Shift+Z) for a stack, enabled as it allows, added to
// the widget so their keys work while it is active.
struct TUndoActions {
    QAction* undo;
    QAction* redo;
};
TUndoActions addUndoActions(QWidget& owner, QUndoStack& stack);

} // namespace tova

#pragma once
// The motion recorder: a character's movement is recorded by dragging it with the mouse.
#include <QDialog>

namespace tova {

class TCharactorList;

class TMakeMoveForm : public QDialog {
    Q_OBJECT
public:
    explicit TMakeMoveForm(QWidget* parent = nullptr);
    ~TMakeMoveForm() override;
    // Hands the scene over (borrowed) before the window is shown.
    void setCharactorList(TCharactorList& scene);

private:
    TCharactorList* m_scene = nullptr;
};

} // namespace tova

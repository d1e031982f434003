#pragma once
// The character editor: one group per character, each with a row of picture boxes (one per
// picture plus one empty box to add the next), and an empty group at the end for a new character.
// Every change goes straight into the scene.
#include <QDialog>
#include <QGroupBox>
#include <QStringList>
#include <QWidget>
#include <vector>

class QMenu;
class QScrollArea;
class QStatusBar;
class QUndoStack;

namespace tova {

class TCharactor;
class TCharactorList;
class TDialogs;
class TMakeGraphForm;
class TCharactorBox;

// A picture box: shows the picture of one slot of its group's character.
class TPictureBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int Size = 105;
    static constexpr int Step = 125; // width plus 20

    TPictureBox(TMakeGraphForm& form, TCharactorBox& group, int slot);
    int slot() const { return m_slot; }
    void setSlot(int slot);
    TCharactorBox& group() const { return *m_group; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TMakeGraphForm* m_form;
    TCharactorBox* m_group;
    int m_slot;
};

// A group box: shows the character at its index, or nothing (the empty group at the end).
class TCharactorBox : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int Height = 145;
    static constexpr int Step = 155; // height plus 10

    TCharactorBox(TMakeGraphForm& form, QWidget* parent, int index);
    int index() const { return m_index; }
    void setIndex(int index);
    // The boxes in slot order.
    const std::vector<TPictureBox*>& boxes() const { return m_boxes; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class TMakeGraphForm;
    TMakeGraphForm* m_form;
    int m_index;
    std::vector<TPictureBox*> m_boxes;
};

class TMakeGraphForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 9;

    explicit TMakeGraphForm(QWidget* parent = nullptr);
    ~TMakeGraphForm() override;

    // Hands the scene over (borrowed) and builds all groups and boxes.
    void setCharactorList(TCharactorList& scene);
    // The dialogs this window runs (the real ones unless a test gives others).
    void setDialogs(TDialogs& dialogs) { m_dialogs = &dialogs; }

    // The groups in order; group i shows character i, the last one is the empty group.
    const std::vector<TCharactorBox*>& groups() const { return m_groups; }
    QScrollArea* scrollBox() const { return m_pnlCharactors; }
    // The changes made while the window is open, undone and redone with its keys.
    QUndoStack* undoStack() const { return m_undo; }

    // The character of a box's group, or none for the empty group.
    TCharactor* charactorOf(const TPictureBox& box) const;

    // What the mouse and the pop-up menus do, on the box or group they were opened on.
    void ptbCharactor0Click(TPictureBox& box);
    // Loads files into box and the boxes after it, one each, as far as the character's
    // last slot (files dropped on a box). A single animated GIF or WebP offers its frames.
    void loadPictures(TPictureBox& box, const QStringList& files);
    void mDelPicClick(TPictureBox& box);
    void mTransClick(TPictureBox& box);
    void mCharaNameClick(TCharactorBox& group);
    void btnHelpClick();

    // The pop-up menus; the handlers above run on the component they were opened for.
    // The items of the pop-up menus of a picture box (delete, outline) and of a group (name).
    static QStringList pictureMenuCaptions();
    static QStringList groupMenuCaptions();
    void popupCharactor(TPictureBox& box, const QPoint& globalPos);
    void popupGroupBox(TCharactorBox& group, const QPoint& globalPos);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // One file into box as one undoable step; an animated file first offers its frames.
    void loadPicture(TPictureBox& box, const QString& file, bool offerFrames = true);
    // Asks whether to spread an animation's frames over box and the boxes after it, and does;
    // false when the file is no animation, there is one box of room, or the answer is No.
    bool loadFrames(TPictureBox& box, const QString& file);
    // Puts the file into box's slot (creating the character for the empty group) and adds the
    // next box; the caller makes it an undoable step.
    void placePicture(TPictureBox& box, const QString& file, const QString& shownName);
    TCharactorBox* addCharactorBox();
    TPictureBox* addPictureBox(TCharactorBox& group, int slot);
    void removePictureBox(TCharactorBox& group, TPictureBox* box);
    void removeCharactorBox(TCharactorBox* group);
    void updateCaption(TCharactorBox& group);
    void fitContents();
    // Builds the groups and boxes again from the scene (after an undo or redo).
    void rebuild();

    TCharactorList* m_scene = nullptr;
    TDialogs* m_dialogs;
    QScrollArea* m_pnlCharactors;
    QWidget* m_contents;
    QStatusBar* m_statusBar;
    std::vector<TCharactorBox*> m_groups;
    QUndoStack* m_undo;
};

} // namespace tova

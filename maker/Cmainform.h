#pragma once
// The maker's main window: owns the one scene being edited, its file name and the
// unsaved-changes flag; opens the editing windows and runs the document commands.
#include <QMainWindow>
#include <QString>
#include <memory>

class QMenu;
class QUndoStack;
class QToolButton;

namespace tova {

class TCharactorList;
class TData;
class TDialogs;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 405;
    static constexpr int ClientHeight = 164;

    // startFile: the first command-line argument; opened at start when a file exists there.
    explicit TfrmMain(const QString& startFile = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The dialogs the window and its editing windows run (the real ones unless a test gives
    // others). Borrowed.
    void setDialogs(TDialogs& dialogs) { m_dialogs = &dialogs; }

    TCharactorList* scene() const { return m_scene.get(); }
    const QString& fileName() const { return m_fileName; }
    bool modified() const { return m_modified; }

    // File > New: an empty scene, after offering to save unsaved changes first.
    void mNewClick();
    // Opens a scene file after asking about unsaved changes: the recent-files menu and a dropped
    // file come here. False when refused or the file could not be read.
    bool openFileAsked(const QString& file);
    void btnMakeGraphClick();
    void btnMakeMoveClick();
    void btnOthersClick();
    void mOpenClick();
    void mSaveClick();
    void mSaveAsClick();
    void mExitClick();
    // Plays the scene being edited in a window of the maker (File > Preview, F5).
    void mPreviewClick();
    // Window tests preview without music.
    void setPreviewMusic(bool on) { m_previewMusic = on; }
    // Writes the scene being edited as a video (File > Export video).
    void mExportVideoClick();
    void mMakeDistributionFileClick();
    // File > Set as wallpaper: the scene being edited, saved first, plays behind every window
    // (the runtime beside the maker, --wallpaper); Stop wallpaper ends it; Start at login makes
    // it (or, unticked, no longer makes it) start when the user logs in.
    void mSetWallpaperClick();
    void mStopWallpaperClick();
    void mWallpaperAtLoginClick(bool on);
    void mContentsClick();
    void mAboutClick();

    // The texts the window shows.
    // Unsaved changes before quitting, opening another scene or starting a new one: each asks
    // Save / Don't Save / Cancel with its own verb.
    static QString quitPrompt();
    static QString openPrompt();
    static QString newPrompt();
    static QString sceneFilter();
    // What to do with a distribution once it is built, said after its folder.
    static QString distributionNextSteps();
    static QString untitled();

    // The recent-files submenu of the file menu.
    QMenu* recentMenu() const { return m_recentMenu; }
    // The scene's history: each editing window's changes are one step after it closes.
    QUndoStack* undoStack() const { return m_undo; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate(const QString& startFile);
    // Unsaved changes: asks with prompt whether to save them first. True when the action may go
    // on (nothing unsaved, saved, or not to be saved); false for Cancel or a save not made.
    bool saveChangesFirst(const QString& prompt);
    void saveTo(const QString& file);
    bool openFile(const QString& file);
    void setModified(bool modified);
    void updateTitle();
    void fillRecentMenu();
    void openRecent(const QString& file);

    std::unique_ptr<TData> m_data;
    std::unique_ptr<TCharactorList> m_scene;
    QString m_fileName;
    // The file an unnamed document was read from (the command line's): where Save As starts.
    QString m_startFile;
    bool m_modified = false;
    bool m_previewMusic = true;
    TDialogs* m_dialogs;
    QMenu* m_recentMenu = nullptr;
    QUndoStack* m_undo = nullptr;
};

} // namespace tova

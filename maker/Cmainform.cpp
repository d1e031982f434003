#include "Cmainform.h"

#include "Caboutdlg.h"
#include "Cautostart.h"
#include "Capplication.h"
#include "Ccharactorlist.h"
#include "Cdialogs.h"
#include "Cdistribution.h"
#include "Cfilemanage.h"
#include "Chelpviewer.h"
#include "Cmakegraph.h"
#include "Cmakemove.h"
#include "Cmessagehook.h"
#include "Cothers.h"
#include "Cpreview.h"
#include "Crecentfiles.h"
#include "Cregmanage.h"
#include "Cundo.h"
#ifndef TOVA_NO_VIDEO_EXPORT
#include "Cvideoexportdlg.h"
#endif
#include "Cworkfolder.h"

#include <QFontMetrics>
#include <QCoreApplication>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QFileInfo>
#include <QLayout>
#include <QKeySequence>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>

static void initMakerResources()
{
    Q_INIT_RESOURCE(maker);
}

namespace tova {
namespace {

// Frees an editing window through the event queue once its modal run has fully returned.
class TReleaseGuard {
public:
    explicit TReleaseGuard(QWidget* w) : m_widget(w) {}
    ~TReleaseGuard() { m_widget->deleteLater(); }
    TReleaseGuard(const TReleaseGuard&) = delete;
    TReleaseGuard& operator=(const TReleaseGuard&) = delete;

private:
    QWidget* m_widget;
};

QToolButton* bigButton(QWidget* parent, const char* name, const QString& caption, const QString& icon, int left)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(64, 64));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setGeometry(left, 8, 97, 97);
    // The buttons keep their size in every language: a caption wider than the room is drawn a
    // little smaller rather than cut.
    QFont font = b->font();
    const int room = 97 - 10;
    while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(caption) > room)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    b->setFont(font);
    return b;
}

// The first local scene file among dropped URLs, or "".
QString droppedScene(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".sdt"), Qt::CaseInsensitive))
            return url.toLocalFile();
    return {};
}

// The key sequences of a standard key, or the given one on platforms whose table has none.
QList<QKeySequence> keys(QKeySequence::StandardKey key, const QKeySequence& fallback)
{
    QList<QKeySequence> list = QKeySequence::keyBindings(key);
    if (list.isEmpty())
        list << fallback;
    return list;
}

QString warningCaption() { return QCoreApplication::translate("tova::TfrmMain", "警告"); }
QString informationCaption() { return QCoreApplication::translate("tova::TfrmMain", "情報"); }
// The caption of error boxes, as the application's own error display gives them.
const QString kApplicationTitle = QStringLiteral("Tovadra");

} // namespace

QString TfrmMain::quitPrompt()
{
    return tr("データは保存されていません。終了する前に保存しますか？");
}

QString TfrmMain::distributionNextSteps()
{
    return tr("このフォルダをそのまま渡してください。受け取った人は、Linux では install.sh を実行し、"
              "Windows では setup.inf を右クリックして「インストール」を選びます。");
}

QString TfrmMain::openPrompt()
{
    return tr("データは保存されていません。開く前に保存しますか？");
}

QString TfrmMain::newPrompt()
{
    return tr("データは保存されていません。新規作成の前に保存しますか？");
}

QString TfrmMain::untitled()
{
    return tr("無題");
}

QString TfrmMain::sceneFilter()
{
    return tr("スクリーンセーバデータ(*.sdt)|*.sdt|すべてのファイル(*.*)|*.*");
}

TfrmMain::TfrmMain(const QString& startFile, QWidget* parent)
    : QMainWindow(parent), m_dialogs(&TDialogs::standard())
{
    initMakerResources();
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/tovadra/tovadra.svg")));
    setObjectName(QStringLiteral("frmMain"));
    setAcceptDrops(true);
    m_undo = new QUndoStack(this);
    // Undoing back to the saved state clears the unsaved-changes mark.
    connect(m_undo, &QUndoStack::cleanChanged, this, [this](bool clean) { setModified(!clean); });
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The hidden tool bar must stay hidden: no pop-up menu to bring it back.
    setContextMenuPolicy(Qt::PreventContextMenu);

    auto* file = menuBar()->addMenu(tr("ファイル(&F)"));
    file->setObjectName(QStringLiteral("mFile"));
    auto* fresh = file->addAction(tr("新規作成(&N)"), this, guardedSlot(this, &TfrmMain::mNewClick));
    fresh->setObjectName(QStringLiteral("mNew"));
    fresh->setShortcuts(keys(QKeySequence::New, QKeySequence(Qt::CTRL | Qt::Key_N)));
    auto* open = file->addAction(tr("開く(&O)..."), this, guardedSlot(this, &TfrmMain::mOpenClick));
    open->setObjectName(QStringLiteral("mOpen"));
    open->setShortcuts(keys(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O)));
    file->addSeparator();
    auto* save = file->addAction(tr("上書き保存(&S)"), this, guardedSlot(this, &TfrmMain::mSaveClick));
    save->setObjectName(QStringLiteral("mSave"));
    save->setShortcuts(keys(QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S)));
    auto* saveAs = file->addAction(tr("名前を付けて保存(&A)..."), this, guardedSlot(this, &TfrmMain::mSaveAsClick));
    saveAs->setObjectName(QStringLiteral("mSaveAs"));
    saveAs->setShortcuts(keys(QKeySequence::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)));
    file->addSeparator();
    m_recentMenu = file->addMenu(tr("最近使ったファイル(&R)"));
    m_recentMenu->setObjectName(QStringLiteral("mRecent"));
    connect(m_recentMenu, &QMenu::aboutToShow, this, guardedSlot(this, &TfrmMain::fillRecentMenu));
    file->addSeparator();
    auto* preview = file->addAction(tr("プレビュー(&P)"), this, guardedSlot(this, &TfrmMain::mPreviewClick));
    preview->setObjectName(QStringLiteral("mPreview"));
    preview->setShortcut(QKeySequence(Qt::Key_F5));
#ifndef TOVA_NO_VIDEO_EXPORT
    file->addAction(tr("動画に書き出す(&V)..."), this, guardedSlot(this, &TfrmMain::mExportVideoClick))
        ->setObjectName(QStringLiteral("mExportVideo"));
#endif
#ifndef TOVA_NO_WALLPAPER
    file->addSeparator();
    file->addAction(tr("壁紙にする(&W)"), this, guardedSlot(this, &TfrmMain::mSetWallpaperClick))
        ->setObjectName(QStringLiteral("mSetWallpaper"));
    file->addAction(tr("壁紙を止める(&T)"), this, guardedSlot(this, &TfrmMain::mStopWallpaperClick))
        ->setObjectName(QStringLiteral("mStopWallpaper"));
    auto* atLogin = file->addAction(tr("ログイン時に壁紙を始める(&L)"));
    atLogin->setObjectName(QStringLiteral("mWallpaperAtLogin"));
    atLogin->setCheckable(true);
    connect(atLogin, &QAction::triggered, this, [this](bool on) { guarded([&] { mWallpaperAtLoginClick(on); }); });
    // The entry may have been made or removed elsewhere: the tick says what is there now.
    connect(file, &QMenu::aboutToShow, atLogin, [atLogin] { atLogin->setChecked(wallpaperAtLogin()); });
#endif
    file->addSeparator();
    auto* exit = file->addAction(tr("終了(X)"), this, guardedSlot(this, &TfrmMain::mExitClick));
    exit->setObjectName(QStringLiteral("mExit"));
    exit->setShortcuts(keys(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
    auto* edit = menuBar()->addMenu(tr("編集(&E)"));
    edit->setObjectName(QStringLiteral("mEdit"));
    const TUndoActions undo = addUndoActions(*this, *m_undo);
    edit->addAction(undo.undo);
    edit->addAction(undo.redo);
    auto* wizard = menuBar()->addMenu(tr("ウィザード(&W)"));
    wizard->addAction(tr("配布ファイル作成(&D)..."), this, guardedSlot(this, &TfrmMain::mMakeDistributionFileClick))
        ->setObjectName(QStringLiteral("mMakeDistributionFile"));
    auto* help = menuBar()->addMenu(tr("ヘルプ(&H)"));
    auto* contents = help->addAction(tr("目次(&C)"), this, guardedSlot(this, &TfrmMain::mContentsClick));
    contents->setObjectName(QStringLiteral("mContents"));
    contents->setShortcuts(keys(QKeySequence::HelpContents, QKeySequence(Qt::Key_F1)));
    help->addSeparator();
    help->addAction(tr("バージョン情報(&A)..."), this, guardedSlot(this, &TfrmMain::mAboutClick))
        ->setObjectName(QStringLiteral("mAbout"));

    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("tlbMain"));
    tools->addAction(QIcon(QStringLiteral(":/tovadra/open.svg")), tr("開く"), this, guardedSlot(this, &TfrmMain::mOpenClick));
    tools->addAction(QIcon(QStringLiteral(":/tovadra/save.svg")), tr("上書き保存"), this, guardedSlot(this, &TfrmMain::mSaveClick));
    tools->addSeparator();
    tools->addAction(QIcon(QStringLiteral(":/tovadra/help.svg")), tr("ヘルプ"), this, guardedSlot(this, &TfrmMain::mContentsClick));
    addToolBar(tools);
    tools->hide();

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlMain"));
    panel->setFixedSize(ClientWidth, ClientHeight - 19);
    connect(bigButton(panel, "btnMakeGraph", tr("キャラクタを作る", "button"), QStringLiteral(":/tovadra/makegraph.svg"), 48),
            &QToolButton::clicked, this, guardedSlot(this, &TfrmMain::btnMakeGraphClick));
    connect(bigButton(panel, "btnMakeMove", tr("動きをつける", "button"), QStringLiteral(":/tovadra/makemove.svg"), 152),
            &QToolButton::clicked, this, guardedSlot(this, &TfrmMain::btnMakeMoveClick));
    connect(bigButton(panel, "btnOthers", tr("その他"), QStringLiteral(":/tovadra/others.svg"), 256),
            &QToolButton::clicked, this, guardedSlot(this, &TfrmMain::btnOthersClick));
    setCentralWidget(panel);

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(19);
    // Fixed border: the client area is exactly the panel and the status bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    FormCreate(startFile);
    fillRecentMenu();
    updateTitle();
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate(const QString& startFile)
{
    m_data = std::make_unique<TData>();
    m_data->RegManage().writeString(QStringLiteral("main"), QStringLiteral("makepath"),
                                    QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + u'/'));
    m_fileName.clear();
    m_scene = std::make_unique<TCharactorList>();
    m_modified = false;
    if (startFile.isEmpty())
        return;
    // A scene that cannot be read (missing, damaged, too large) is said so once the window is
    // up, and the window opens with an empty scene instead.
    try {
        auto fresh = std::make_unique<TCharactorList>();
        loadSceneFile(startFile, *fresh);
        m_scene = std::move(fresh);
        m_startFile = QFileInfo(startFile).absoluteFilePath();
        TRecentFiles(m_data->RegManage()).add(startFile);
    } catch (const TError& e) {
        QTimer::singleShot(0, this, [this, text = e.message()] { m_dialogs->inform(this, kApplicationTitle, text); });
    }
}

void TfrmMain::setModified(bool modified)
{
    m_modified = modified;
    setWindowModified(modified);
}

void TfrmMain::updateTitle()
{
    // Qt's way: the document's name with the unsaved-changes mark, then the application's name,
    // as Qt composes it when a display name is set (set here only, so that the editing windows
    // keep their own captions unchanged).
    setWindowFilePath(m_fileName);
    const QString name = m_fileName.isEmpty() ? untitled() : QFileInfo(m_fileName).fileName();
    setWindowTitle(name + QStringLiteral("[*] — Tovadra"));
    setWindowModified(m_modified);
}

void TfrmMain::fillRecentMenu()
{
    // The action being triggered may be among the old ones: free them from the event loop.
    for (QAction* old : m_recentMenu->actions()) {
        m_recentMenu->removeAction(old);
        old->deleteLater();
    }
    const QStringList files = TRecentFiles(m_data->RegManage()).files();
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        // Numbered as desktops do; an ampersand in a name is shown, not a shortcut.
        QString caption = QDir::toNativeSeparators(file);
        caption.replace(u'&', QStringLiteral("&&"));
        QAction* item = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(caption));
        item->setData(file);
        connect(item, &QAction::triggered, this, [this, file] { openRecent(file); });
    }
    m_recentMenu->setEnabled(!files.isEmpty());
}

void TfrmMain::openRecent(const QString& file)
{
    if (!QFileInfo(file).isFile()) {
        TRecentFiles(m_data->RegManage()).remove(file);
        fillRecentMenu();
        m_dialogs->inform(this, informationCaption(),
                          tr("ファイル %1 が見つかりません。最近使ったファイルの一覧から外しました。")
                              .arg(QDir::toNativeSeparators(file)));
        return;
    }
    openFileAsked(file);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedScene(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    const QString file = droppedScene(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop has returned: the prompt must not hold the dragging program waiting.
    QMetaObject::invokeMethod(this, [this, file] { openFileAsked(file); }, Qt::QueuedConnection);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (!saveChangesFirst(quitPrompt())) {
        event->ignore();
        return;
    }
    deleteFolderFiles(getWorkPath());
    event->accept();
}

bool TfrmMain::saveChangesFirst(const QString& prompt)
{
    if (!m_modified)
        return true;
    switch (m_dialogs->askSave(this, warningCaption(), prompt)) {
    case TSaveChoice::Cancel:
        return false;
    case TSaveChoice::Save:
        mSaveClick();
        // A name asked for and not given: the scene stays.
        return !m_modified;
    case TSaveChoice::Discard:
        break;
    }
    return true;
}

void TfrmMain::btnMakeGraphClick()
{
    auto* form = new TMakeGraphForm(this);
    TReleaseGuard release(form);
    TSceneEdit step(*m_undo, *m_scene, tr("キャラクタを作る"));
    form->setDialogs(*m_dialogs);
    // The size the editor was last left at, for the next visit.
    const QString main = QStringLiteral("main");
    const QString width = QStringLiteral("editorWidth");
    const QString height = QStringLiteral("editorHeight");
    const QSize last(m_data->RegManage().readInteger(main, width, 0), m_data->RegManage().readInteger(main, height, 0));
    if (!last.isEmpty())
        form->resize(last.expandedTo(form->minimumSize()));
    form->setCharactorList(*m_scene);
    form->exec();
    if (form->size() != last)
        guarded([&] {
            m_data->RegManage().writeInteger(main, width, form->width());
            m_data->RegManage().writeInteger(main, height, form->height());
        });
    // Closed by any means: a step when the scene changed, none when it was only looked at.
    step.commit();
}

void TfrmMain::btnMakeMoveClick()
{
    auto* form = new TMakeMoveForm(this);
    TReleaseGuard release(form);
    TSceneEdit step(*m_undo, *m_scene, tr("動きをつける"));
    form->setCharactorList(*m_scene);
    form->exec();
    step.commit();
}

void TfrmMain::btnOthersClick()
{
    auto* form = new TOthersForm(this);
    TReleaseGuard release(form);
    TSceneEdit step(*m_undo, *m_scene, tr("その他"));
    form->setSetting(m_scene->getSetting());
    if (form->exec() == QDialog::Accepted)
        step.commit();
}

void TfrmMain::mNewClick()
{
    if (!saveChangesFirst(newPrompt()))
        return;
    // The history refers to the scene it changed: gone before the scene goes.
    m_undo->clear();
    m_scene = std::make_unique<TCharactorList>();
    m_fileName.clear();
    m_startFile.clear();
    setModified(false);
    updateTitle();
}

void TfrmMain::mOpenClick()
{
    if (!saveChangesFirst(openPrompt()))
        return;
    const QString file = m_dialogs->openFileName(this, {}, sceneFilter());
    if (file.isEmpty())
        return;
    openFile(file);
}

bool TfrmMain::openFileAsked(const QString& file)
{
    if (!saveChangesFirst(openPrompt()))
        return false;
    return openFile(file);
}

bool TfrmMain::openFile(const QString& file)
{
    // Read into a scene of its own and take it only when the whole file was read: a file that
    // fails must not become the current file, or the next Save would overwrite it.
    auto fresh = std::make_unique<TCharactorList>();
    try {
        loadSceneFile(file, *fresh);
    } catch (const TError& e) {
        m_dialogs->inform(this, kApplicationTitle, e.message());
        return false;
    }
    m_undo->clear();
    m_scene = std::move(fresh);
    m_fileName = file;
    m_startFile.clear();
    setModified(false);
    updateTitle();
    TRecentFiles(m_data->RegManage()).add(file);
    fillRecentMenu();
    return true;
}

void TfrmMain::saveTo(const QString& file)
{
    saveSceneFile(file, *m_scene);
    // Paths in the registry in the system's own form (backslashes on Windows).
    m_data->RegManage().writeString(QStringLiteral("Tova"), QStringLiteral("dataname"), QDir::toNativeSeparators(file));
    TRecentFiles(m_data->RegManage()).add(file);
    fillRecentMenu();
    m_undo->setClean();
    setModified(false);
    updateTitle();
}

void TfrmMain::mSaveClick()
{
    if (m_fileName.isEmpty()) {
        mSaveAsClick();
        return;
    }
    saveTo(m_fileName);
}

void TfrmMain::mSaveAsClick()
{
    const QString file = m_dialogs->saveFileName(this, tr("作ったスクリーンセーバデータを保存します"), sceneFilter(),
                                                 QStringLiteral("sdt"), m_fileName.isEmpty() ? m_startFile : m_fileName);
    if (file.isEmpty())
        return;
    m_fileName = file;
    saveTo(file);
}

void TfrmMain::mExitClick()
{
    close();
}

void TfrmMain::mMakeDistributionFileClick()
{
    mSaveClick();
    if (m_fileName.isEmpty())
        return;
    const QString folder = distributionFolder(m_fileName);
    if (MakeDistributionFile(m_fileName, folder, &m_data->RegManage()))
        m_dialogs->inform(this, informationCaption(),
                          tr("%1に配布ファイルを作成しました。").arg(QDir::toNativeSeparators(folder)) + u'\n' + distributionNextSteps());
}

namespace {

// Runs the runtime with args and waits for it (a wallpaper being stopped ends within seconds).
void runRuntime(const QString& runtime, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(runtime, args);
    if (!process.waitForStarted(10000))
        throw TError(QCoreApplication::translate("tova::TfrmMain", "%1 を起動できません").arg(QDir::toNativeSeparators(runtime)));
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw TError(QCoreApplication::translate("tova::TfrmMain", "壁紙を止められませんでした"));
}

} // namespace

void TfrmMain::mSetWallpaperClick()
{
    mSaveClick();
    if (m_fileName.isEmpty() || m_modified)
        return;
    const QString runtime = findRuntime(&m_data->RegManage());
    // It plays on after the maker closes; a wallpaper already playing makes way for it.
    if (!QProcess::startDetached(runtime, {QStringLiteral("--wallpaper"), QStringLiteral("--scene"), m_fileName}))
        throw TError(tr("%1 を起動できません").arg(QDir::toNativeSeparators(runtime)));
    statusBar()->showMessage(tr("壁紙にしました。止めるには「壁紙を止める」を選んでください。"), 10000);
}

void TfrmMain::mStopWallpaperClick()
{
    runRuntime(findRuntime(&m_data->RegManage()), {QStringLiteral("--wallpaper"), QStringLiteral("--stop")});
    statusBar()->showMessage(tr("壁紙を止めました。"), 10000);
}

void TfrmMain::mWallpaperAtLoginClick(bool on)
{
    if (!on) {
        removeWallpaperAtLogin();
        return;
    }
    mSaveClick();
    if (m_fileName.isEmpty() || m_modified) {
        if (auto* action = findChild<QAction*>(QStringLiteral("mWallpaperAtLogin")))
            action->setChecked(false);
        return;
    }
    setWallpaperAtLogin(findRuntime(&m_data->RegManage()), m_fileName);
}

void TfrmMain::mPreviewClick()
{
    // The scene as it is in memory; the preview never changes it, so the flag stays as it was.
    // Smooth motion is the preview's own option, remembered for the next preview.
    const QString main = QStringLiteral("main");
    const QString smooth = QStringLiteral("previewSmooth");
    auto* preview = new TPreviewForm(*m_scene, this, m_previewMusic, m_data->RegManage().readInteger(main, smooth, 0) != 0);
    TReleaseGuard release(preview);
    connect(preview, &TPreviewForm::smoothChanged, this, [this, main, smooth](bool on) {
        guarded([&] { m_data->RegManage().writeInteger(main, smooth, on ? 1 : 0); });
    });
    preview->exec();
}

void TfrmMain::mExportVideoClick()
{
#ifndef TOVA_NO_VIDEO_EXPORT
    // The scene as it is in memory, like the preview; the dialog only reads it.
    auto* dialog = new TVideoExportDlg(*m_scene, *m_dialogs, m_fileName.isEmpty() ? m_startFile : m_fileName, this);
    TReleaseGuard release(dialog);
    dialog->exec();
#endif
}

void TfrmMain::mContentsClick()
{
    showHelpContents(this);
}

void TfrmMain::mAboutClick()
{
    auto* dialog = new TAboutDlg(this);
    TReleaseGuard release(dialog);
    dialog->exec();
}

} // namespace tova

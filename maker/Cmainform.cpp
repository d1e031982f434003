#include "Cmainform.h"

#include "Caboutdlg.h"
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
#include "Cregmanage.h"
#include "Cworkfolder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QKeySequence>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

static void initMakerResources()
{
    Q_INIT_RESOURCE(maker);
}

namespace tova {
namespace {

TData* g_data = nullptr;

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
    return b;
}

const QString kWarning = QStringLiteral("警告");
const QString kInformation = QStringLiteral("情報");
// The caption of error boxes, as the application's own error display gives them.
const QString kApplicationTitle = QStringLiteral("Tovadra");

} // namespace

TData* makerData()
{
    return g_data;
}

QString TfrmMain::quitPrompt()
{
    return QStringLiteral("データは保存されていませんが終了してよろしいですか？");
}

QString TfrmMain::sceneFilter()
{
    return QStringLiteral("スクリーンセーバデータ(*.sdt)|*.sdt|すべてのファイル(*.*)|*.*");
}

TfrmMain::TfrmMain(const QString& startFile, QWidget* parent)
    : QMainWindow(parent), m_dialogs(&TDialogs::standard())
{
    initMakerResources();
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/tovadra/tovadra.svg")));
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tovadra"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The hidden tool bar must stay hidden: no pop-up menu to bring it back.
    setContextMenuPolicy(Qt::PreventContextMenu);

    auto* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    file->setObjectName(QStringLiteral("mFile"));
    auto* open = file->addAction(QStringLiteral("開く(&O)..."), this, guardedSlot(this, &TfrmMain::mOpenClick));
    open->setObjectName(QStringLiteral("mOpen"));
    file->addSeparator();
    auto* save = file->addAction(QStringLiteral("上書き保存(&S)"), this, guardedSlot(this, &TfrmMain::mSaveClick));
    save->setObjectName(QStringLiteral("mSave"));
    file->addAction(QStringLiteral("名前を付けて保存(&A)..."), this, guardedSlot(this, &TfrmMain::mSaveAsClick))
        ->setObjectName(QStringLiteral("mSaveAs"));
    file->addSeparator();
    auto* preview = file->addAction(QStringLiteral("プレビュー(&P)"), this, guardedSlot(this, &TfrmMain::mPreviewClick));
    preview->setObjectName(QStringLiteral("mPreview"));
    preview->setShortcut(QKeySequence(Qt::Key_F5));
    file->addSeparator();
    file->addAction(QStringLiteral("終了(X)"), this, guardedSlot(this, &TfrmMain::mExitClick))->setObjectName(QStringLiteral("mExit"));
    auto* wizard = menuBar()->addMenu(QStringLiteral("ウィザード(&W)"));
    wizard->addAction(QStringLiteral("配布ファイル作成(&D)..."), this, guardedSlot(this, &TfrmMain::mMakeDistributionFileClick))
        ->setObjectName(QStringLiteral("mMakeDistributionFile"));
    auto* help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    auto* contents = help->addAction(QStringLiteral("目次(&C)"), this, guardedSlot(this, &TfrmMain::mContentsClick));
    contents->setObjectName(QStringLiteral("mContents"));
    help->addSeparator();
    help->addAction(QStringLiteral("バージョン情報(&A)..."), this, guardedSlot(this, &TfrmMain::mAboutClick))
        ->setObjectName(QStringLiteral("mAbout"));

    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("tlbMain"));
    tools->addAction(QIcon(QStringLiteral(":/tovadra/open.svg")), QStringLiteral("開く"), this, guardedSlot(this, &TfrmMain::mOpenClick));
    tools->addAction(QIcon(QStringLiteral(":/tovadra/save.svg")), QStringLiteral("上書き保存"), this, guardedSlot(this, &TfrmMain::mSaveClick));
    tools->addSeparator();
    tools->addAction(QIcon(QStringLiteral(":/tovadra/help.svg")), QStringLiteral("ヘルプ"), this, guardedSlot(this, &TfrmMain::mContentsClick));
    addToolBar(tools);
    tools->hide();

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlMain"));
    panel->setFixedSize(ClientWidth, ClientHeight - 19);
    connect(bigButton(panel, "btnMakeGraph", QStringLiteral("キャラクタを作る"), QStringLiteral(":/tovadra/makegraph.svg"), 48),
            &QToolButton::clicked, this, guardedSlot(this, &TfrmMain::btnMakeGraphClick));
    connect(bigButton(panel, "btnMakeMove", QStringLiteral("動きをつける"), QStringLiteral(":/tovadra/makemove.svg"), 152),
            &QToolButton::clicked, this, guardedSlot(this, &TfrmMain::btnMakeMoveClick));
    connect(bigButton(panel, "btnOthers", QStringLiteral("その他"), QStringLiteral(":/tovadra/others.svg"), 256),
            &QToolButton::clicked, this, guardedSlot(this, &TfrmMain::btnOthersClick));
    setCentralWidget(panel);

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(19);
    // Fixed border: the client area is exactly the panel and the status bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    FormCreate(startFile);
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain()
{
    if (g_data == m_data.get())
        g_data = nullptr;
}

void TfrmMain::FormCreate(const QString& startFile)
{
    m_data = std::make_unique<TData>();
    g_data = m_data.get();
    m_data->RegManage().writeString(QStringLiteral("main"), QStringLiteral("makepath"),
                                    QCoreApplication::applicationDirPath() + u'/');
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
    } catch (const TError& e) {
        QTimer::singleShot(0, this, [this, text = e.message()] { m_dialogs->inform(this, kApplicationTitle, text); });
    }
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (m_modified && !askDiscard()) {
        event->ignore();
        return;
    }
    deleteFolderFiles(getWorkPath());
    event->accept();
}

bool TfrmMain::askDiscard()
{
    return m_dialogs->askYesNo(this, kWarning, quitPrompt());
}

void TfrmMain::btnMakeGraphClick()
{
    auto* form = new TMakeGraphForm(this);
    TReleaseGuard release(form);
    form->setDialogs(*m_dialogs);
    form->setCharactorList(*m_scene);
    form->exec();
    m_modified = true;
}

void TfrmMain::btnMakeMoveClick()
{
    auto* form = new TMakeMoveForm(this);
    TReleaseGuard release(form);
    form->setCharactorList(*m_scene);
    form->exec();
    m_modified = true;
}

void TfrmMain::btnOthersClick()
{
    auto* form = new TOthersForm(this);
    TReleaseGuard release(form);
    form->setSetting(m_scene->getSetting());
    if (form->exec() == QDialog::Accepted)
        m_modified = true;
}

void TfrmMain::mOpenClick()
{
    if (m_modified && !askDiscard())
        return;
    const QString file = m_dialogs->openFileName(this, {}, sceneFilter());
    if (file.isEmpty())
        return;
    // Read into a scene of its own and take it only when the whole file was read: a file that
    // fails must not become the current file, or the next Save would overwrite it.
    auto fresh = std::make_unique<TCharactorList>();
    try {
        loadSceneFile(file, *fresh);
    } catch (const TError& e) {
        m_dialogs->inform(this, kApplicationTitle, e.message());
        return;
    }
    m_scene = std::move(fresh);
    m_fileName = file;
    m_modified = false;
}

void TfrmMain::saveTo(const QString& file)
{
    saveSceneFile(file, *m_scene);
    m_data->RegManage().writeString(QStringLiteral("Tova"), QStringLiteral("dataname"), file);
    m_modified = false;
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
    const QString file =
        m_dialogs->saveFileName(this, QStringLiteral("作ったスクリーンセーバデータを保存します"), sceneFilter(), QStringLiteral("sdt"));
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
        m_dialogs->inform(this, kInformation,
                          QDir::toNativeSeparators(folder) + QStringLiteral("に配布ファイルを作成しました。"));
}

void TfrmMain::mPreviewClick()
{
    // The scene as it is in memory; the preview never changes it, so the flag stays as it was.
    auto* preview = new TPreviewForm(*m_scene, this, m_previewMusic);
    TReleaseGuard release(preview);
    preview->exec();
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

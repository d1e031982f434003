// Every window and dialog of both programs, opened offscreen in the language the test is built
// for (tests/CMakeLists.txt builds it twice): in English no text a person can see may hold a
// Japanese character, and in both languages no caption may be cut by its widget. With
// TOVA_WALK_SHOTS set to a folder, each window is also saved there as a PNG for a person to look at.
#include "Caboutdlg.h"
#include "Ccharactorlist.h"
#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Chelpviewer.h"
#include "Cmainform.h"
#include "Cmakegraph.h"
#include "Cmakemove.h"
#include "Cothers.h"
#include "Cpreview.h"
#include "Csettingform.h"
#include "Ctransdlg.h"
#include "Ctranslation.h"
#include "Cvideoexport.h"
#include "Cvideoexportdlg.h"
#include "maker/scripteddialogs.h"
#include "scenebuilder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QToolButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolBar>

using namespace tova;

namespace {

#ifdef TOVA_TEST_ENGLISH
// The build picks the language: English turns on the Japanese-character check in look and message,
// and Language prefixes each saved picture, e.g. "en-main.png" or "ja-main.png".
constexpr bool English = true;
const char* const Language = "en";
#else
constexpr bool English = false;
const char* const Language = "ja";
#endif

bool hasJapanese(const QString& text)
{
    // The ranges are the Unicode blocks for CJK punctuation with hiragana and katakana, the
    // unified ideographs, and the halfwidth and fullwidth forms, so even a fullwidth Latin letter
    // counts as Japanese.
    static const QRegularExpression japanese(QStringLiteral("[\\x{3000}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return text.contains(japanese);
}

// The texts of a window a person can read, each with where it was found.
struct Seen {
    // where and texts grow together in add, so texts[i] was found at where[i]; cut holds finished
    // messages of its own and has no partner list.
    QStringList where;
    QStringList texts;
    QStringList cut;
    void add(const QString& w, const QString& t)
    {
        // Empty texts are dropped, so an empty window leaves texts empty and fails look's check.
        if (!t.isEmpty()) {
            where << w;
            texts << t;
        }
    }
};

QString nameOf(const QObject* o)
{
    // An unnamed widget gives just the class and a slash, e.g. "QLabel/".
    return QString::fromLatin1(o->metaObject()->className()) + u'/' + o->objectName();
}

void collectMenu(Seen& seen, const QString& where, const QList<QAction*>& actions)
{
    for (const QAction* a : actions) {
        seen.add(where + QStringLiteral(" action"), a->text());
        // A tip equal to the caption with its & marks removed is recorded as empty, and so
        // skipped, so the same words are not listed twice.
        seen.add(where + QStringLiteral(" action tip"), a->toolTip() == a->text().remove(u'&') ? QString() : a->toolTip());
        // Submenus are walked recursively, the path growing with '>' and the action's caption at
        // each level.
        if (a->menu())
            collectMenu(seen, where + u'>' + a->text(), a->menu()->actions());
    }
}

// A caption is cut when the widget is narrower than the text needs.
void checkWidth(Seen& seen, QWidget* w, const QString& text, int needed)
{
    // Widgets hidden within their window, such as pages of tabs not shown, and empty captions are
    // not checked.
    if (!w->isVisibleTo(w->window()) || text.isEmpty())
        return;
    // A label needing 120 pixels in a 100-pixel widget adds a line ending "needs 120, has 100".
    if (needed > w->width())
        seen.cut << QStringLiteral("%1 \"%2\": needs %3, has %4").arg(nameOf(w), text).arg(needed).arg(w->width());
}

Seen collect(QWidget* window)
{
    Seen seen;
    seen.add(QStringLiteral("title"), window->windowTitle());
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // The window itself goes first, so its own tooltip and actions are read like any child's.
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        const QString at = nameOf(w);
        seen.add(at + QStringLiteral(" tooltip"), w->toolTip());
        seen.add(at + QStringLiteral(" whatsthis"), w->whatsThis());
        collectMenu(seen, at, w->actions());
        // The else-if chain takes the first class that matches; check boxes and radio buttons are
        // QAbstractButtons and are handled in this branch.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            seen.add(at, b->text());
            if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
                // The size hint holds a focus margin of 2 pixels each side that a caption may use.
                checkWidth(seen, b, b->text(), b->sizeHint().width() - 4);
            } else {
                // Push and tool buttons have a minimum width of their own: measure the caption.
                const auto* tool = qobject_cast<QToolButton*>(b);
                // An icon widens the button only when it sits beside the caption; a tool button
                // with text under its icon needs no extra width.
                const bool iconBeside = !b->icon().isNull() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon);
                const int text = b->fontMetrics().horizontalAdvance(QString(b->text()).remove(u'&'));
                // A 60-pixel caption with a 16-pixel icon beside it needs 60 + 8 + 16 + 4 = 88
                // pixels.
                checkWidth(seen, b, b->text(), text + 8 + (iconBeside ? b->iconSize().width() + 4 : 0));
            }
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            seen.add(at, l->text());
            // A word-wrapped label can fold its text and a picture label shows no caption, so
            // neither is width-checked.
            if (!l->wordWrap() && l->pixmap().isNull())
                checkWidth(seen, l, l->text(), l->sizeHint().width());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            seen.add(at, g->title());
            // 16 pixels are allowed beyond the title's own advance.
            checkWidth(seen, g, g->title(), g->fontMetrics().horizontalAdvance(g->title()) + 16);
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // Combo items are only read for their language; their width is not checked.
            for (int i = 0; i < c->count(); ++i)
                seen.add(at + QStringLiteral(" item"), c->itemText(i));
        } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
            if (auto* sp = qobject_cast<QSpinBox*>(s))
                seen.add(at + QStringLiteral(" suffix"), sp->suffix());
            // QDoubleSpinBox does not derive from QSpinBox, so each is tested on its own.
            if (auto* ds = qobject_cast<QDoubleSpinBox*>(s))
                seen.add(at + QStringLiteral(" suffix"), ds->suffix());
        } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                seen.add(at + QStringLiteral(" tab"), t->tabText(i));
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            seen.add(at + QStringLiteral(" placeholder"), e->placeholderText());
        } else if (auto* sb = qobject_cast<QStatusBar*>(w)) {
            seen.add(at, sb->currentMessage());
        } else if (auto* mb = qobject_cast<QMenuBar*>(w)) {
            collectMenu(seen, at, mb->actions());
        } else if (auto* tb = qobject_cast<QToolBar*>(w)) {
            collectMenu(seen, at, tb->actions());
        } else if (auto* tx = qobject_cast<QTextBrowser*>(w)) {
            // The whole help page counts as text a person reads.
            seen.add(at, tx->toPlainText());
        }
    }
    return seen;
}

class LanguageWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops a test built for one language from running while the program speaks the other.
        ASSERT_EQ(japaneseUi(), !English);
        ASSERT_TRUE(dir.isValid());
    }

    // Shows the window, saves its picture when asked, and checks what it shows.
    void look(QWidget& window, const QString& name)
    {
        window.show();
        // Showing and then handling the pending events lays the window out, so the widths compared
        // below are real ones.
        QApplication::processEvents();
        // With TOVA_WALK_SHOTS empty or unset no picture is saved.
        if (const QByteArray shots = qgetenv("TOVA_WALK_SHOTS"); !shots.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(shots));
            window.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/%1-%2.png").arg(QLatin1String(Language), name));
        }
        const Seen seen = collect(&window);
        // An empty list would let the window pass without anything being checked.
        EXPECT_FALSE(seen.texts.isEmpty()) << name.toStdString();
        for (qsizetype i = 0; i < seen.texts.size(); ++i)
            if (English)
                EXPECT_FALSE(hasJapanese(seen.texts[i])) << name.toStdString() << ": " << seen.where[i].toStdString() << ": "
                                                         << seen.texts[i].toStdString();
        // Cut captions fail in both languages; Japanese text fails only in the English build.
        EXPECT_TRUE(seen.cut.isEmpty()) << name.toStdString() << ": " << seen.cut.join(u'\n').toStdString();
        window.close();
    }

    void message(const QString& where, const QString& text)
    {
        // A message must never be empty, in either language.
        EXPECT_FALSE(text.isEmpty()) << where.toStdString();
        if (English)
            EXPECT_FALSE(hasJapanese(text)) << where.toStdString() << ": " << text.toStdString();
    }

    // A scene with two named characters holding a picture, saved as a file.
    void makeScene()
    {
        for (const char* name : {"Cat", "Dog"}) {
            TCharactor* c = scene.addCharactor();
            c->setName(QString::fromLatin1(name));
            const QString file = tovatest::writeSolidBmp(dir.path(), QString::fromLatin1(name) + QStringLiteral(".bmp"), {32, 24}, 0xff3366);
            // Each character gets a solid 32 x 24 bitmap as its graphic 0.
            c->setGraphicFile(0, file);
        }
    }

    QTemporaryDir dir;
    // scene starts empty; each test calls makeScene when it needs the two characters.
    TCharactorList scene;
    tovatest::ScriptedDialogs dialogs;
};

TEST_F(LanguageWalk, TheMakersWindows)
{
    // Filled first, because the forms below take the scene and TTransDlg reads character 0.
    makeScene();
    {
        // Each window lives in its own block, so it is destroyed before the next opens.
        TfrmMain main;
        main.setDialogs(dialogs);
        look(main, QStringLiteral("main"));
    }
    {
        TMakeGraphForm form;
        form.setDialogs(dialogs);
        form.setCharactorList(scene);
        look(form, QStringLiteral("makegraph"));
    }
    {
        TMakeMoveForm form;
        form.setCharactorList(scene);
        look(form, QStringLiteral("makemove"));
    }
    {
        TOthersForm form;
        form.setSetting(scene.getSetting());
        look(form, QStringLiteral("others"));
    }
    {
        TTransDlg form;
        form.setCharactor(*scene.getCharactor(0));
        look(form, QStringLiteral("transdlg"));
    }
    {
        TAboutDlg form;
        look(form, QStringLiteral("about"));
    }
    {
        TPreviewForm form(scene, nullptr, false);
        look(form, QStringLiteral("preview"));
    }
    {
        TVideoExportDlg form(scene, dialogs, dir.filePath(QStringLiteral("scene.sdt")));
        look(form, QStringLiteral("videoexport"));
    }
    {
        auto* viewer = new THelpViewer(nullptr);
        // The help viewer must find its contents anchor, or the test ends here.
        ASSERT_TRUE(viewer->showAnchor(helpFilePath(), QStringLiteral("contents")));
        look(*viewer, QStringLiteral("help"));
    }
}

TEST_F(LanguageWalk, TheRuntimesSettingsDialog)
{
    TSettingForm form(QStringLiteral("Tova"));
    look(form, QStringLiteral("settings"));
    // The same dialog opened with a second name, so both variants of its text are walked.
    TSettingForm bound(QStringLiteral("SCENE1"));
    look(bound, QStringLiteral("settings-bound"));
}

TEST_F(LanguageWalk, QtsOwnDialogsFollowTheLanguage)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tovadra"), TfrmMain::quitPrompt(), QMessageBox::Yes | QMessageBox::No);
    look(box, QStringLiteral("messagebox"));
    // Qt's own Yes caption differs between the languages, so it tells whether Qt's strings follow
    // the chosen one.
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), English ? QStringLiteral("&Yes") : QStringLiteral("はい(&Y)"));
    QFileDialog files(nullptr, TfrmMain::untitled(), dir.path());
    // Qt's own file dialog is built from widgets that collect can walk, unlike a native one.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setNameFilter(QStringLiteral("Tovadra (*.sdt)"));
    look(files, QStringLiteral("filedialog"));
}

// The message boxes the usual mistakes bring up, as the windows and the model word them.
TEST_F(LanguageWalk, TheMessagesOfUsualMistakes)
{
    {
        TMakeMoveForm form;
        QStringList said;
        form.messageBox = [&said](const QString& t) { said << t; };
        form.setCharactorList(scene);
        form.show();
        // The first click comes while the scene is empty; the second comes with characters but
        // none chosen, and each must bring exactly one message.
        form.ptbMainMouseDown(Qt::LeftButton);
        makeScene();
        form.setCharactorList(scene);
        // The recorder opens with the first character chosen; without one it asks for one.
        form.charactorList()->clearSelection();
        form.ptbMainMouseDown(Qt::LeftButton);
        ASSERT_EQ(said.size(), 2);
        for (const QString& t : said)
            message(QStringLiteral("motion recorder"), t);
    }
    message(QStringLiteral("quit"), TfrmMain::quitPrompt());
    message(QStringLiteral("open"), TfrmMain::openPrompt());
    message(QStringLiteral("scene filter"), TfrmMain::sceneFilter());
    message(QStringLiteral("picture filter"), TOthersForm::pictureFilter());
    message(QStringLiteral("music filter"), TOthersForm::musicFilter());
    const QString garbage = dir.filePath(QStringLiteral("garbage.sdt"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a scene at all");
    }
    // A missing file, a file of plain text and a folder must each throw, and errorText must turn
    // the error into readable words.
    for (const QString& file : {dir.filePath(QStringLiteral("missing.sdt")), garbage, dir.path()}) {
        try {
            TCharactorList s;
            loadSceneFile(file, s);
            ADD_FAILURE() << "no error for " << file.toStdString();
        } catch (const std::exception& e) {
            message(QStringLiteral("open ") + file, errorText(e));
        }
    }
    try {
        // The same text file must also be refused as a picture.
        TPicture::loadFromFile(garbage);
        ADD_FAILURE() << "a text file loaded as a picture";
    } catch (const std::exception& e) {
        message(QStringLiteral("picture"), errorText(e));
    }
    TVideoSettings odd;
    // A width of 641 pixels is expected to be refused for both the .avi and the .mp4 output.
    odd.size = QSize(641, 480);
    for (const QString& out : {dir.filePath(QStringLiteral("a.avi")), dir.filePath(QStringLiteral("a.mp4"))}) {
        try {
            checkVideoRequest(out, odd);
            ADD_FAILURE() << "no error for " << out.toStdString();
        } catch (const std::exception& e) {
            message(QStringLiteral("video ") + out, errorText(e));
        }
    }
}

} // namespace

// The background and music window, offscreen: what it shows, what OK writes and Cancel does not,
// the dialogs it asks and the play button.
#include "Ccharactorlist.h"
#include "Cerrors.h"
#include "Cmidiplayer.h"
#include "Cothers.h"
#include "Cworkfolder.h"
#include "dropping.h"

#include <gtest/gtest.h>

#include <functional>

#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace tova;

namespace {

const QString Bmp = QStringLiteral(TOVA_FIXTURES "/bmp/bmp_24bit.bmp");
const QString OtherBmp = QStringLiteral(TOVA_FIXTURES "/bmp/bmp_8bit.bmp");
const QString Midi = QStringLiteral(TOVA_FIXTURES "/midi/midi_format0.mid");
const QString OtherMidi = QStringLiteral(TOVA_FIXTURES "/midi/midi_format1_3tracks.mid");

// Everything of the settings that OK may write.
struct Snapshot {
    int backType;
    quint32 backColor;
    QString backFile;
    bool hasPicture;
    bool useBGM;
    QString bgmName;
    QString bgmFile;
    QStringList workFiles;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const TSetting& s)
{
    return {s.getBackType(), s.getBackColor(), s.getBackFile(), s.getBackGraphic() != nullptr, s.getUseBGM(),
            s.getBGMName(), s.getBGMFile(), QDir(getWorkPath()).entryList(QDir::Files, QDir::Name)};
}

class OthersTest : public ::testing::Test {
protected:
    TCharactorList scene;
    TSetting& setting = scene.getSetting();
    std::unique_ptr<TOthersForm> form;
    QStringList messages;
    QStringList dialogs; // "title|filter" of every open dialog asked
    std::optional<QColor> colorAnswer;
    QString fileAnswer;

    void SetUp() override { deleteFolderFiles(getWorkPath()); }

    void open()
    {
        form = std::make_unique<TOthersForm>();
        form->messageBox = [this](const QString& t) { messages << t; };
        form->colorDialog = [this] { return colorAnswer; };
        form->openDialog = [this](const QString& title, const QString& filter) {
            dialogs << title + u'|' + filter;
            return fileAnswer;
        };
        form->setSetting(setting);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void chooseKind(int kind) { form->backType()->button(kind)->click(); }
    void chooseColor(QColor c)
    {
        chooseKind(0);
        colorAnswer = c;
        form->setBackButton()->click();
    }
    void choosePicture(const QString& file, int kind = 2)
    {
        chooseKind(kind);
        fileAnswer = file;
        form->setBackButton()->click();
    }
    void chooseMusic(const QString& file)
    {
        if (!form->useBGM()->isChecked())
            form->useBGM()->click();
        fileAnswer = file;
        form->bgmButton()->click();
    }
    // A scene that already has a picture and music in the work folder.
    void giveSceneBackgroundAndMusic()
    {
        setting.setBackType(3);
        setting.setBackColor(0x00010203);
        setting.setBackFile(Bmp);
        setting.setUseBGM(true);
        setting.setBGMFile(Midi);
        setting.setBGMName(QStringLiteral("midi_format0.mid"));
        ASSERT_NE(setting.getBackGraphic(), nullptr);
    }
};

} // namespace

TEST_F(OthersTest, NewSceneShowsColourPageWithMusicOffAndTheMusicOptionTurnsOnAndOff)
{
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("その他"));
    EXPECT_EQ(form->size(), QSize(364, 211));
    EXPECT_EQ(form->pages()->currentIndex(), 0);
    EXPECT_EQ(form->pages()->tabText(0), QStringLiteral("背景"));
    EXPECT_EQ(form->pages()->tabText(1), QStringLiteral("音楽"));
    const QStringList kinds{QStringLiteral("一色"), QStringLiteral("透明"), QStringLiteral("画像"),
                            QStringLiteral("画像を並べる")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form->backType()->button(i)->text(), kinds[i]);
    EXPECT_EQ(form->backType()->checkedId(), 0);
    // The preview: black outline around the scene's colour (black too in a new scene).
    EXPECT_EQ(form->preview().size(), QSize(89, 89));
    EXPECT_EQ(form->preview().pixel(44, 44), qRgb(0, 0, 0));

    EXPECT_EQ(form->useBGM()->text(), QStringLiteral("BGMを使う"));
    EXPECT_FALSE(form->useBGM()->isChecked());
    EXPECT_TRUE(form->bgmFileName()->isReadOnly());
    EXPECT_TRUE(form->bgmFileName()->text().isEmpty());
    EXPECT_TRUE(form->bgmFileName()->isEnabled()) << "enabled at the start whatever the option";
    EXPECT_TRUE(form->bgmButton()->isEnabled());

    form->useBGM()->click();
    EXPECT_TRUE(form->useBGM()->isChecked());
    EXPECT_TRUE(form->bgmButton()->isEnabled());
    form->useBGM()->click();
    EXPECT_FALSE(form->useBGM()->isChecked()) << "music that was turned on can be turned off again";
    EXPECT_FALSE(form->bgmFileName()->isEnabled());
    EXPECT_FALSE(form->bgmButton()->isEnabled());
}

TEST_F(OthersTest, CancelAfterColourPictureAndMusicLeavesTheSettingsAsTheyWere)
{
    giveSceneBackgroundAndMusic();
    const Snapshot before = snapshot(setting);
    open();
    chooseColor(QColor(255, 0, 0));
    choosePicture(OtherBmp);
    chooseMusic(OtherMidi);
    form->useBGM()->click(); // off
    chooseKind(1);
    form->cancelButton()->click();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_TRUE(snapshot(setting) == before);

    // The close box is a Cancel too.
    open();
    chooseMusic(OtherMidi);
    form->close();
    EXPECT_TRUE(snapshot(setting) == before);
}

TEST_F(OthersTest, OkWritesKindColourPictureAndMusicAndAsksWithTheRightDialogs)
{
    open();
    chooseColor(QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(form->workingColor(), 0x00302010u);
    EXPECT_EQ(form->preview().pixel(44, 44), qRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(form->preview().pixel(0, 44), qRgb(0, 0, 0)) << "outline";
    choosePicture(Bmp, 3);
    chooseMusic(Midi);
    EXPECT_EQ(form->bgmFileName()->text(), Midi) << "the full path while it is new";
    EXPECT_EQ(dialogs, (QStringList{QStringLiteral("背景の画像を選んでください|") + TOthersForm::pictureFilter(),
                                    QStringLiteral("BGMにするMIDIファイルを選択|") + TOthersForm::musicFilter()}));
    form->okButton()->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);

    EXPECT_EQ(setting.getBackType(), 3);
    EXPECT_EQ(setting.getBackColor(), 0x00302010u);
    EXPECT_EQ(setting.getBackFile(), getWorkPath() + QStringLiteral("bmp_24bit0.bmp"));
    ASSERT_NE(setting.getBackGraphic(), nullptr);
    EXPECT_TRUE(setting.getUseBGM());
    EXPECT_EQ(setting.getBGMName(), QStringLiteral("midi_format0.mid"));
    EXPECT_EQ(setting.getBGMFile(), getWorkPath() + QStringLiteral("midi_format00.mid"));
    QFile copy(setting.getBGMFile());
    QFile original(Midi);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original.readAll());
}

TEST_F(OthersTest, ReopenedAfterChoosingMusicShowsTheNameAndOkCopiesNothingAgain)
{
    open();
    chooseMusic(Midi);
    form->okButton()->click();
    const Snapshot written = snapshot(setting);
    ASSERT_EQ(written.workFiles.size(), 1);

    open();
    EXPECT_TRUE(form->useBGM()->isChecked());
    EXPECT_EQ(form->bgmFileName()->text(), QStringLiteral("midi_format0.mid"));
    form->okButton()->click();
    EXPECT_TRUE(snapshot(setting) == written);

    // Music switched off keeps the file, only the flag changes.
    open();
    form->useBGM()->click();
    form->okButton()->click();
    EXPECT_FALSE(setting.getUseBGM());
    EXPECT_EQ(setting.getBGMFile(), written.bgmFile);
}

TEST_F(OthersTest, PreviewAndPicturePathRules)
{
    giveSceneBackgroundAndMusic();
    setting.setBackType(0);
    const QString backFile = setting.getBackFile();
    open();
    // The scene's picture shows even with the colour kind.
    EXPECT_EQ(form->chosenPicturePath(), backFile);
    EXPECT_EQ(form->preview(), setting.getBackGraphic()->image());

    // A colour after the picture: the preview shows the colour, OK keeps the picture.
    chooseColor(QColor(0, 0, 255));
    EXPECT_EQ(form->preview().pixel(44, 44), qRgb(0, 0, 255));
    // Transparent disables the button and keeps the preview.
    chooseKind(1);
    EXPECT_FALSE(form->setBackButton()->isEnabled());
    EXPECT_EQ(form->preview().pixel(44, 44), qRgb(0, 0, 255));
    chooseKind(2);
    EXPECT_TRUE(form->setBackButton()->isEnabled());
    form->okButton()->click();
    EXPECT_EQ(setting.getBackType(), 2);
    EXPECT_EQ(setting.getBackColor(), 0x00FF0000u);
    EXPECT_EQ(setting.getBackFile(), backFile);
    EXPECT_NE(setting.getBackGraphic(), nullptr);

    // Kind picture without any picture ever chosen.
    TCharactorList fresh;
    TOthersForm plain;
    plain.setSetting(fresh.getSetting());
    plain.backType()->button(2)->click();
    plain.okButton()->click();
    EXPECT_EQ(fresh.getSetting().getBackType(), 2);
    EXPECT_EQ(fresh.getSetting().getBackGraphic(), nullptr);
    EXPECT_TRUE(fresh.getSetting().getBackFile().isEmpty());
}

// A picture that does not load is refused when it is chosen, naming the file; the page keeps
// its earlier choice, so OK writes the rest and leaves the background as it was.
TEST_F(OthersTest, UnreadablePictureIsRefusedAndThePageKeepsItsChoice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString broken = dir.filePath(QStringLiteral("broken.bmp"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BM not a bitmap");
    f.close();

    open();
    const QString before = form->chosenPicturePath();
    chooseKind(2);
    fileAnswer = broken;
    try {
        form->btnSetBackClick();
        ADD_FAILURE() << "accepted";
    } catch (const TError& e) {
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(broken))) << e.message().toStdString();
    }
    EXPECT_EQ(form->chosenPicturePath(), before);
    chooseMusic(Midi);
    form->accept();
    form->btnOkClick();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(setting.getBackType(), 2);
    EXPECT_EQ(setting.getBackGraphic(), nullptr);
    EXPECT_TRUE(setting.getUseBGM());
    EXPECT_EQ(setting.getBGMName(), QStringLiteral("midi_format0.mid"));
}

TEST_F(OthersTest, PlayStartsTheScenesMusicFirstAndStopsWithTheWindow)
{
    open();
    form->playButton()->click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("ファイルが存在しません : ")});
    EXPECT_EQ(form->player(), nullptr);

    // A chosen file plays while the scene has none.
    chooseMusic(OtherMidi);
    messages.clear();
    form->playButton()->click();
    EXPECT_EQ(form->playingFile(), OtherMidi);
    ASSERT_NE(form->player(), nullptr);
    // Without a device that sounds, Play says so, once.
    EXPECT_EQ(messages, form->player()->hasAudio() ? QStringList() : QStringList{TOthersForm::noAudioText()});
    form->playButton()->click();
    EXPECT_LE(messages.size(), 1);
    form->reject();
    EXPECT_EQ(form->player(), nullptr) << "the music stops when the window closes";

    giveSceneBackgroundAndMusic();
    open();
    chooseMusic(OtherMidi);
    form->playButton()->click();
    EXPECT_EQ(form->playingFile(), setting.getBGMFile()) << "the scene's music before the chosen one";
    form->playButton()->click();
    EXPECT_EQ(form->playingFile(), setting.getBGMFile());

    // The scene's music gone and a chosen file that is no MIDI: the player's error goes up.
    QFile::remove(setting.getBGMFile());
    fileAnswer = Bmp;
    form->bgmButton()->click();
    EXPECT_THROW(form->bgnBGMPlayClick(), TError);
    form->bgmFileName()->clear();
    messages.clear();
    form->playButton()->click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("ファイルが存在しません : ") + setting.getBGMFile()});
}

TEST_F(OthersTest, MidiDroppedOnTheMusicPagePicksIt)
{
    open();
    form->useBGM()->click(); // on
    form->pages()->setCurrentIndex(1);
    QWidget* page = form->pages()->currentWidget();
    EXPECT_FALSE(tovatest::dropFiles(page, {Bmp}));
    ASSERT_TRUE(tovatest::dropFiles(page, {Bmp, Midi}));
    EXPECT_EQ(form->bgmFileName()->text(), Midi);
    // The read-only name leaves a drop on it to the page rather than taking it as text.
    EXPECT_FALSE(form->bgmFileName()->acceptDrops());
    ASSERT_TRUE(tovatest::dropFiles(page, {OtherMidi}));
    EXPECT_EQ(form->bgmFileName()->text(), OtherMidi);
    // Chosen only: the settings change on OK.
    EXPECT_FALSE(setting.getUseBGM());
    form->okButton()->click();
    EXPECT_TRUE(setting.getUseBGM());
    EXPECT_EQ(setting.getBGMName(), QFileInfo(OtherMidi).fileName());
}

// Choosing a file never turns the music on, whether with "設定..." or by dropping it: the option
// is the one switch. While it is off, a line under the file box says the music will not play.
TEST_F(OthersTest, MusicChosenWhileTheOptionIsOffSaysItWillNotPlay)
{
    struct Way {
        const char* name;
        std::function<void(TOthersForm&)> choose;
    };
    const Way ways[] = {
        {"設定...", [this](TOthersForm& f) {
             fileAnswer = Midi;
             f.bgmButton()->click();
         }},
        {"drop", [](TOthersForm& f) {
             f.pages()->setCurrentIndex(1);
             ASSERT_TRUE(tovatest::dropFiles(f.pages()->currentWidget(), {Midi}));
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TCharactorList fresh;
        TSetting& s = fresh.getSetting();
        form = std::make_unique<TOthersForm>();
        form->openDialog = [this](const QString&, const QString&) { return fileAnswer; };
        form->setSetting(s);
        form->show();
        form->pages()->setCurrentIndex(1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QLabel* note = form->musicOffLabel();
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(note->isVisible()) << "nothing chosen, nothing to say";

        way.choose(*form);
        EXPECT_FALSE(form->useBGM()->isChecked());
        EXPECT_EQ(form->bgmFileName()->text(), Midi);
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), QStringLiteral("「BGMを使う」をオンにするまで、この音楽は流れません。"));
        form->useBGM()->click();
        EXPECT_FALSE(note->isVisible());
        form->useBGM()->click();
        EXPECT_TRUE(note->isVisible());

        // OK keeps the rule: the file is the scene's, the music stays off.
        form->okButton()->click();
        EXPECT_FALSE(s.getUseBGM());
        EXPECT_EQ(s.getBGMName(), QFileInfo(Midi).fileName());
        EXPECT_TRUE(QFileInfo(s.getBGMFile()).isFile());

        // Opened again: the scene's music, off, and the line says so from the start.
        form = std::make_unique<TOthersForm>();
        form->setSetting(s);
        form->show();
        form->pages()->setCurrentIndex(1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        EXPECT_TRUE(form->musicOffLabel()->isVisible());
        form->reject();
    }
}

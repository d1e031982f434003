#pragma once
// The background and music window: edits copies and writes them into the scene settings on OK.
#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QColor;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tova {

class TMidiPlayer;
class TSetting;

class TOthersForm : public QDialog {
    Q_OBJECT
public:
    // The open dialogs' filters, in the language in use; the character editor's picture dialog
    // uses the same.
    static QString pictureFilter();
    static QString musicFilter();
    // What Play says when no music device can play.
    static QString noAudioText();

    explicit TOthersForm(QWidget* parent = nullptr);
    ~TOthersForm() override;
    // Hands the scene settings over (borrowed) before the window is shown.
    void setSetting(TSetting& setting);

    // Seams, so tests can answer the dialogs. The colour dialog gives nothing when cancelled; the
    // open dialog gets its title ("" for the system's own) and filter and gives "" when cancelled.
    std::function<std::optional<QColor>()> colorDialog;
    std::function<QString(const QString& title, const QString& filter)> openDialog;
    // Shows a message to the user; a message box unless a test collects the texts.
    std::function<void(const QString&)> messageBox;

    // Handlers, named after their controls and events.
    void rdbBackTypeClick();
    void btnSetBackClick();
    void btnOkClick();
    void btnHelpClick();
    void rdbBGMClick();
    void btnBGMClick();
    void bgnBGMPlayClick();

    // A MIDI file dropped on the music page: chosen as the music, as "設定..." chooses it (the
    // music option stays as it is).
    void pickDroppedMusic(const QString& file);

    // The line under the file box that says a chosen music will not play while the option is off.
    static QString musicOffNote();

    // Chosen picture path := path, and the preview shows that picture.
    void showBackPicture(const QString& path);

    // State, for tests.
    quint32 workingColor() const { return m_color; }
    const QString& chosenPicturePath() const { return m_picturePath; }
    const QImage& preview() const { return m_preview; }
    // The file the play button last started ("" before).
    const QString& playingFile() const { return m_playingFile; }
    const TMidiPlayer* player() const { return mdpBGM.get(); }

    QTabWidget* pages() const { return pgcMain; }
    QButtonGroup* backType() const { return rdbBackType; }
    QPushButton* setBackButton() const { return btnSetBack; }
    QCheckBox* useBGM() const { return rdbBGM; }
    QLineEdit* bgmFileName() const { return edtBGMFileName; }
    QPushButton* bgmButton() const { return btnBGM; }
    QPushButton* playButton() const { return bgnBGMPlay; }
    QLabel* musicOffLabel() const { return lblBGMOff; }
    QPushButton* okButton() const { return btnOk; }
    QPushButton* cancelButton() const { return btnCancel; }

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPreview(QImage image);
    void fillPreview(quint32 colorRef);
    void showMusicState();

    TSetting* m_setting = nullptr;
    quint32 m_color = 0;
    QString m_picturePath;
    QString m_playingFile;
    bool m_toldNoAudio = false;
    QImage m_preview;
    std::unique_ptr<TMidiPlayer> mdpBGM;

    QTabWidget* pgcMain = nullptr;
    QWidget* tbsBGM = nullptr;
    QButtonGroup* rdbBackType = nullptr;
    QLabel* imgBackground = nullptr;
    QPushButton* btnSetBack = nullptr;
    QCheckBox* rdbBGM = nullptr;
    QLineEdit* edtBGMFileName = nullptr;
    QPushButton* btnBGM = nullptr;
    QPushButton* bgnBGMPlay = nullptr;
    QLabel* lblBGMOff = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;
};

} // namespace tova

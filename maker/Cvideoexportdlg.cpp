/*
 * Builds a dialog that gathers video export settings and runs the export on a worker thread while
 * the window stays responsive. The constructor fills the fields from the screen size and the
 * scene's loop length. btnExportClick checks the request, asks before replacing a file, resets the
 * shared results and starts a QThread that runs exportVideo. The worker writes the atomic counters
 * as it goes, and writes m_error, m_warning and m_cancelled before it ends. A 100 ms timer reads
 * the counters in showProgress, and exportDone reads the rest only after the thread has finished.
 */
#include "Cvideoexportdlg.h"
#include "Cfilemanage.h"
#include "Csamefile.h"

#include "Cdialogs.h"

#include <QCoreApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>

namespace tova {
namespace {

QString informationCaption() { return QCoreApplication::translate("tova::TVideoExportDlg", "情報"); }
QString warningCaption() { return QCoreApplication::translate("tova::TVideoExportDlg", "警告"); }

struct TSizeChoice {
    const char* caption;
    int width;
    int height;
};
// After the screen's own size; the last entry lets the user type one.
const TSizeChoice kSizes[] = {{"1920x1080", 1920, 1080}, {"1280x720", 1280, 720}, {"640x480", 640, 480}};

QString timeText(qint64 seconds)
{
    // Minutes, then seconds padded to two digits: 125 gives "2:05". Minutes never wrap into hours,
    // so 3700 gives "61:40".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

} // namespace

QSize TVideoExportDlg::screenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // When no primary screen is reported, the first size entry falls back to 1920x1080.
    if (!screen)
        return QSize(1920, 1080);
    // Scaled to physical pixels, then each side is rounded down to even and clamped. For example,
    // a 1367x768 screen at ratio 1 gives 1366x768.
    const QSize s = screen->size() * screen->devicePixelRatio();
    // Even sides, which every format takes.
    return QSize(std::clamp(s.width() & ~1, 2, videolimits::MaxWidth), std::clamp(s.height() & ~1, 2, videolimits::MaxHeight));
}

TVideoExportDlg::TVideoExportDlg(const TCharactorList& scene, TDialogs& dialogs, const QString& sceneFile, QWidget* parent)
    : QDialog(parent), m_scene(scene), m_dialogs(dialogs), m_sceneFile(sceneFile)
{
    setObjectName(QStringLiteral("VideoExportDlg"));
    setWindowTitle(tr("動画に書き出す"));

    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("cmbFormat"));
    m_format->addItem(QStringLiteral("MP4 (H.264 + AAC)"), int(TVideoFormat::Mp4));
    m_format->addItem(QStringLiteral("WebM (VP9 + Opus)"), int(TVideoFormat::WebM));
    m_format->addItem(tr("GIF アニメーション (音なし)"), int(TVideoFormat::Gif));

    const QSize screen = screenSize();
    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("cmbSize"));
    m_size->addItem(tr("画面と同じ (%1x%2)").arg(screen.width()).arg(screen.height()), screen);
    for (const TSizeChoice& c : kSizes)
        m_size->addItem(QLatin1String(c.caption), QSize(c.width, c.height));
    // Each entry carries its QSize as item data. This last entry's invalid QSize marks the typed
    // size, which settings(), cmbSizeChange and setEditing test with isValid().
    m_size->addItem(tr("指定する"), QSize());
    m_width = new QSpinBox(this);
    m_width->setObjectName(QStringLiteral("spnWidth"));
    m_width->setRange(1, videolimits::MaxWidth);
    m_width->setValue(screen.width());
    m_height = new QSpinBox(this);
    m_height->setObjectName(QStringLiteral("spnHeight"));
    m_height->setRange(1, videolimits::MaxHeight);
    m_height->setValue(screen.height());
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_size, 1);
    sizeRow->addWidget(m_width);
    sizeRow->addWidget(new QLabel(QStringLiteral("x"), this));
    sizeRow->addWidget(m_height);

    const double loop = oneLoopSeconds(scene);
    m_seconds = new QSpinBox(this);
    m_seconds->setObjectName(QStringLiteral("spnSeconds"));
    m_seconds->setRange(1, int(videolimits::MaxSeconds));
    // The default length is one loop rounded up and clamped: a 2.3-second loop gives 3, and a
    // zero-length loop still gives 1.
    m_seconds->setValue(std::clamp(int(std::ceil(loop)), 1, int(videolimits::MaxSeconds)));
    m_seconds->setSuffix(tr(" 秒"));
    auto* secondsRow = new QHBoxLayout;
    secondsRow->addWidget(m_seconds);
    secondsRow->addWidget(new QLabel(tr("(1 ループは %1 秒、最長 10 分)").arg(loop), this), 1);

    m_fps = new QSpinBox(this);
    m_fps->setObjectName(QStringLiteral("spnFps"));
    m_fps->setRange(videolimits::MinFps, videolimits::MaxFps);
    m_fps->setValue(10);
    m_fps->setSuffix(tr(" コマ/秒"));

    const QFileInfo scenePath(sceneFile);
    const QString folder = sceneFile.isEmpty() ? QDir::homePath() : scenePath.absolutePath();
    const QString base = sceneFile.isEmpty() ? QStringLiteral("tovadra") : scenePath.completeBaseName();
    // The default name is the scene's folder and base name with .mp4, which matches the first
    // format entry. An unsaved scene gives tovadra.mp4 in the home folder.
    m_file = new QLineEdit(QDir::toNativeSeparators(QDir(folder).filePath(base + QStringLiteral(".mp4"))), this);
    m_file->setObjectName(QStringLiteral("edtFile"));
    m_file->setMinimumWidth(320);
    m_browse = new QPushButton(tr("参照(&B)..."), this);
    m_browse->setObjectName(QStringLiteral("btnBrowse"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_browse);

    auto* fpsRow = new QHBoxLayout;
    fpsRow->addWidget(m_fps);
    fpsRow->addStretch(1);

    // A row that is a layout has no buddy of its own: each label names the field its key opens.
    auto* form = new QFormLayout;
    auto addRow = [&](const QString& caption, QWidget* buddy, QLayout* row) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(buddy);
        form->addRow(label, row);
    };
    // The format combo is wrapped in a one-widget row because addRow takes a layout; the lambda is
    // called on the spot.
    addRow(tr("形式(&T):"), m_format, [&] { auto* r = new QHBoxLayout; r->addWidget(m_format); return r; }());
    addRow(tr("大きさ(&S):"), m_size, sizeRow);
    addRow(tr("長さ(&L):"), m_seconds, secondsRow);
    addRow(tr("フレームレート(&R):"), m_fps, fpsRow);
    addRow(tr("ファイル名(&N):"), m_file, fileRow);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pgbExport"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));

    auto* buttons = new QDialogButtonBox(this);
    m_export = buttons->addButton(tr("書き出す(&E)"), QDialogButtonBox::AcceptRole);
    m_export->setObjectName(QStringLiteral("btnExport"));
    m_export->setDefault(true);
    m_cancel = buttons->addButton(tr("キャンセル"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addWidget(buttons);

    connect(m_format, &QComboBox::currentIndexChanged, this, &TVideoExportDlg::cmbFormatChange);
    connect(m_size, &QComboBox::currentIndexChanged, this, &TVideoExportDlg::cmbSizeChange);
    connect(m_browse, &QPushButton::clicked, this, &TVideoExportDlg::btnBrowseClick);
    connect(m_export, &QPushButton::clicked, this, &TVideoExportDlg::btnExportClick);
    connect(m_cancel, &QPushButton::clicked, this, &TVideoExportDlg::btnCancelClick);
    // Typing a name with a known extension picks its format.
    connect(m_file, &QLineEdit::editingFinished, this, [this] {
        // Only a recognised extension changes the format. Setting the index runs cmbFormatChange,
        // which then returns at once because the name already matches.
        if (const auto f = videoFormatOf(m_file->text()))
            m_format->setCurrentIndex(m_format->findData(int(*f)));
    });
    // The worker only touches atomics, and the GUI thread polls them here, so no signal crosses
    // threads per frame.
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &TVideoExportDlg::showProgress);

    // The spin boxes are first synced to the screen entry; setEditing then sets the enabled states
    // and the close caption.
    cmbSizeChange();
    setEditing(true);
}

TVideoExportDlg::~TVideoExportDlg()
{
    // The worker reads the scene: it ends before the dialog (and the scene's owner) goes.
    if (m_thread) {
        // The flag is raised before the blocking wait because exportVideo was given its address
        // and can end sooner. exportDone does not run on this path.
        m_cancelRequested = true;
        m_thread->wait();
        delete m_thread;
    }
}

QString TVideoExportDlg::outFile() const
{
    // Native separators are turned back and outer spaces dropped. The export, the replace check
    // and the browse dialog all compare names in this form.
    return QDir::fromNativeSeparators(m_file->text().trimmed());
}

TVideoSettings TVideoExportDlg::settings() const
{
    TVideoSettings s;
    const QSize chosen = m_size->currentData().toSize();
    // The list entry wins over the spin boxes whenever it holds a valid size, even if they show
    // other numbers.
    s.size = chosen.isValid() ? chosen : QSize(m_width->value(), m_height->value());
    s.seconds = m_seconds->value();
    s.fps = m_fps->value();
    return s;
}

void TVideoExportDlg::cmbFormatChange()
{
    // The file name follows the format: its extension is replaced or added.
    const auto format = TVideoFormat(m_format->currentData().toInt());
    QString name = m_file->text().trimmed();
    // An empty name, or one already carrying this format's extension, is left alone.
    if (name.isEmpty() || videoFormatOf(name) == format)
        return;
    const QFileInfo info(name);
    // Only a known video extension is chopped. A name like clip.txt keeps its .txt and gets the
    // new suffix after it.
    if (videoFormatOf(name))
        name.chop(info.suffix().size() + 1);
    m_file->setText(name + u'.' + videoSuffix(format));
}

void TVideoExportDlg::cmbSizeChange()
{
    const QSize chosen = m_size->currentData().toSize();
    const bool typed = !chosen.isValid();
    if (!typed) {
        m_width->setValue(chosen.width());
        m_height->setValue(chosen.height());
    }
    // The spin boxes are editable only for the typed entry, and never while an export runs.
    m_width->setEnabled(typed && !isExporting());
    m_height->setEnabled(typed && !isExporting());
}

void TVideoExportDlg::btnBrowseClick()
{
    const auto format = TVideoFormat(m_format->currentData().toInt());
    const QString suffix = videoSuffix(format);
    const QString filter = tr("%1 動画(*.%2)|*.%2").arg(suffix.toUpper(), suffix);
    const QString file = m_dialogs.saveFileName(this, tr("動画の保存先"), filter, suffix, outFile());
    if (!file.isEmpty()) {
        m_file->setText(QDir::toNativeSeparators(file));
        // The chosen name is stored in the same form outFile() returns, so btnExportClick skips
        // its own replace question for exactly this file.
        m_replaceAsked = outFile();
    }
}

void TVideoExportDlg::setEditing(bool on)
{
    for (QWidget* w : {static_cast<QWidget*>(m_format), static_cast<QWidget*>(m_size), static_cast<QWidget*>(m_seconds),
                       static_cast<QWidget*>(m_fps), static_cast<QWidget*>(m_file), static_cast<QWidget*>(m_browse),
                       static_cast<QWidget*>(m_export)})
        w->setEnabled(on);
    const bool typed = !m_size->currentData().toSize().isValid();
    m_width->setEnabled(on && typed);
    m_height->setEnabled(on && typed);
    // While idle the reject button closes the dialog; during an export it cancels.
    m_cancel->setText(on ? tr("閉じる") : tr("キャンセル"));
}

void TVideoExportDlg::btnExportClick()
{
    // A second click during an export is ignored.
    if (m_thread)
        return;
    const QString file = outFile();
    TVideoSettings s = settings();
    // The callback may run on the worker thread. m_warning is read only in exportDone, after the
    // thread has ended.
    s.warning = [this](const QString& text) { m_warning = text; };
    // The scene's own file is listed as an input so it can never be chosen as the output.
    s.inputs = QStringList{m_sceneFile};
    try {
        checkVideoRequest(file, s);
        // Refused before the replace question: the answer could only lose the scene.
        refuseOutputThatIsInput(file, s.inputs + sceneInputFiles(m_scene));
    } catch (const TError& e) {
        // A refused request is only shown; no thread is made and the fields stay editable.
        m_dialogs.inform(this, informationCaption(), e.message());
        return;
    }
    // The name may be last time's: a finished clip is never replaced without a word.
    if (const QFileInfo target(file); (target.exists() || target.isSymLink()) && file != m_replaceAsked
        && !m_dialogs.askReplace(this, warningCaption(), file))
        return;
    // Every result the worker writes is reset here, so a previous run's error, warning or
    // cancellation cannot colour this run's outcome.
    m_cancelRequested = false;
    m_done = 0;
    m_total = 0;
    m_error.clear();
    m_warning.clear();
    m_cancelled = false;
    m_progress->setValue(0);
    m_status->setText(tr("書き出し中…"));
    const TCharactorList& scene = m_scene;
    // The scene is captured by reference and the file and settings by value. The scene stays valid
    // because the destructor waits for the thread.
    m_thread = QThread::create([this, &scene, file, s] {
        // Nothing may leave the thread: every failure becomes the text shown afterwards.
        try {
            // The progress callback only stores atomics, which showProgress reads on the GUI
            // thread.
            exportVideo(scene, file, s, [this](qint64 done, qint64 total) {
                m_total.store(total);
                m_done.store(done);
            }, &m_cancelRequested);
        } catch (const EVideoCancelled&) {
            m_cancelled = true;
        } catch (const TError& e) {
            // The detail goes only to the log; the user sees the message.
            m_error = e.message();
            if (!e.detail().isEmpty())
                qWarning("video export: %s", qPrintable(e.detail()));
        } catch (const std::exception& e) {
            // Other standard exceptions get a fixed prefix plus what(), decoded as local 8-bit
            // text.
            m_error = tr("動画を書き出せませんでした。") + QString::fromLocal8Bit(e.what());
        }
    });
    // finished is emitted on the worker thread, so the connection to this dialog is queued and
    // exportDone runs on the GUI thread.
    connect(m_thread, &QThread::finished, this, &TVideoExportDlg::exportDone);
    setEditing(false);
    m_clock.start();
    // The clock starts together with polling, so the time estimate counts from launch.
    m_poll.start();
    m_thread->start(QThread::LowPriority);
}

void TVideoExportDlg::showProgress()
{
    const qint64 total = m_total.load();
    const qint64 done = m_done.load();
    // Nothing is shown until the worker reports a total, which also avoids dividing by zero.
    if (total <= 0)
        return;
    const int percent = int(done * 100 / total);
    m_progress->setValue(percent);
    QString text = tr("書き出し中… %1%").arg(percent);
    // The first second's pace says little about the rest.
    if (done > 0 && done < total && m_clock.elapsed() >= 1000) {
        // The elapsed time is scaled by the share still to do, then rounded up to seconds. For
        // example, 4000 ms with 200 of 1000 done gives 16000 ms, shown as 0:16.
        const qint64 left = (m_clock.elapsed() * (total - done) / done + 999) / 1000;
        text += tr("  残り %1").arg(timeText(left));
    }
    m_status->setText(text);
}

void TVideoExportDlg::btnCancelClick()
{
    // During an export, Cancel only raises the flag and disables itself; the dialog stays open
    // until exportDone.
    if (m_thread) {
        m_cancelRequested = true;
        m_status->setText(tr("中止しています…"));
        m_cancel->setEnabled(false);
        return;
    }
    QDialog::reject();
}

void TVideoExportDlg::exportDone()
{
    // The queued signal can arrive before the thread has fully stopped; waiting makes the delete
    // safe. Clearing m_thread makes isExporting false again.
    m_poll.stop();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_cancel->setEnabled(true);
    setEditing(true);
    // The worker's plain fields are read only now, after it has ended. Success means neither
    // cancelled nor failed.
    const bool written = !m_cancelled && m_error.isEmpty();
    if (written) {
        m_progress->setValue(100);
        m_status->setText(m_warning.isEmpty() ? tr("書き出しました。") : tr("書き出しました。%1。").arg(m_warning));
    } else {
        m_progress->setValue(0);
        m_status->setText(m_cancelled ? tr("中止しました。") : QString());
    }
    emit exportFinished(written);
    // A close asked for during the export ends here, without the result message boxes.
    if (m_closeWhenDone) {
        QDialog::reject();
        return;
    }
    if (written) {
        m_dialogs.inform(this, informationCaption(),
                         tr("動画 %1 を書き出しました。").arg(QDir::toNativeSeparators(outFile())));
        // The dialog is accepted only after a written file, so exec() returns Accepted only for a
        // successful export.
        accept();
    } else if (!m_cancelled) {
        // A failure shows its message and leaves the dialog open to try again; a cancel shows only
        // the status text.
        m_dialogs.inform(this, informationCaption(), m_error);
    }
}

void TVideoExportDlg::closeEvent(QCloseEvent* event)
{
    if (m_thread) {
        // Closing while exporting cancels; the dialog closes once the worker has cleaned up.
        m_closeWhenDone = true;
        btnCancelClick();
        // The window stays open until exportDone calls QDialog::reject.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TVideoExportDlg::reject()
{
    if (m_thread) {
        // Like closeEvent: the base reject is put off until the worker has ended.
        m_closeWhenDone = true;
        btnCancelClick();
        return;
    }
    QDialog::reject();
}

} // namespace tova

#pragma once
// The maker's video export dialog: format, size, length, frame rate and file name, then the
// export on a worker thread with a progress bar and Cancel while the maker stays responsive.
#include "Cvideoexport.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QThread;

namespace tova {

class TDialogs;

class TVideoExportDlg : public QDialog {
    Q_OBJECT
public:
    // The scene is borrowed and only read; sceneFile (may be empty) suggests the video's name.
    TVideoExportDlg(const TCharactorList& scene, TDialogs& dialogs, const QString& sceneFile, QWidget* parent = nullptr);
    ~TVideoExportDlg() override;

    // What the fields ask for now.
    QString outFile() const;
    TVideoSettings settings() const;
    bool isExporting() const { return m_thread != nullptr; }

    // Starts the export (the button "書き出す"), after asking before replacing an existing file;
    // Cancel stops it.
    void btnExportClick();
    void btnCancelClick();

    // Esc or the window's close button: while exporting, cancels and closes once it stopped.
    void reject() override;

    // The size the first entry of the size list stands for: the screen's, in pixels.
    static QSize screenSize();

signals:
    // The export ended: written, cancelled or failed (after its message was shown).
    void exportFinished(bool written);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cmbFormatChange();
    void cmbSizeChange();
    void btnBrowseClick();
    void showProgress();
    void exportDone();
    void setEditing(bool on);

    const TCharactorList& m_scene;
    TDialogs& m_dialogs;
    QString m_sceneFile; // the scene's file, which the video may not replace
    QComboBox* m_format;
    QComboBox* m_size;
    QSpinBox* m_width;
    QSpinBox* m_height;
    QSpinBox* m_seconds;
    QSpinBox* m_fps;
    QLineEdit* m_file;
    QPushButton* m_browse;
    QProgressBar* m_progress;
    QLabel* m_status;
    QPushButton* m_export;
    QPushButton* m_cancel;

    QThread* m_thread = nullptr; // owned by this dialog while the export runs
    QTimer m_poll;
    QElapsedTimer m_clock;
    std::atomic<bool> m_cancelRequested{false};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
    // Written by the worker before it ends, read after it has ended.
    QString m_error;
    QString m_warning; // written by the export's thread, read once it has finished
    bool m_cancelled = false;
    bool m_closeWhenDone = false;
    // The file the save dialog last gave: that dialog has asked about replacing it already.
    QString m_replaceAsked;
};

} // namespace tova

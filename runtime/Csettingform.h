#pragma once
// The configuration dialog: the scene file of the general runtime (the copy named Tova) and the
// mouse option. A bound copy (any other name) offers the mouse option only.
#include <QDialog>
#include <memory>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace tova {

class TData;

class TSettingForm : public QDialog {
    Q_OBJECT
public:
    // keyName: the section of this copy's values (runtimeKeyName()).
    explicit TSettingForm(const QString& keyName, QWidget* parent = nullptr);
    ~TSettingForm() override;

    static constexpr const char* ClassName = "TSettingForm";
    // The sizes of the design are those of the whole window; Qt sizes the inside of the frame,
    // so the classic frame (4 pixels a side, a 19-pixel caption) is taken off.
    static constexpr int FrameWidth = 8;
    static constexpr int FrameHeight = 27;

    bool isGeneralRuntime() const { return m_general; }

    QFrame* Panel1;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QFrame* pnlMain;
    QGroupBox* gpbCurrentScrSav;
    QLineEdit* edtCurrentScrSav;
    QPushButton* btnCurrentScrSav;
    QGroupBox* GroupBox1;
    QCheckBox* ckbIgnoreMouseMove;
    QCheckBox* ckbSmoothMotion;
    // Pictures scaled with the screen (the dword "growWithScreen"; off: a picture pixel is a
    // desktop pixel, as scenes were always shown).
    QCheckBox* ckbGrowWithScreen;

    // The filter of the open-file dialog, in Qt's form.
    static QString sceneFilter();

public slots:
    void btnCurrentScrSavClick();
    void btnOkClick();
    void btnCancelClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    void FormCreate();
    void alignPanel1();

    QString m_keyName;
    bool m_general;
    std::unique_ptr<TData> m_data;
};

} // namespace tova

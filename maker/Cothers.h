#pragma once
// The background and music window: edits copies and writes them into the scene settings on OK.
#include <QDialog>

namespace tova {

class TSetting;

class TOthersForm : public QDialog {
    Q_OBJECT
public:
    explicit TOthersForm(QWidget* parent = nullptr);
    ~TOthersForm() override;
    // Hands the scene settings over (borrowed) before the window is shown.
    void setSetting(TSetting& setting);

private:
    TSetting* m_setting = nullptr;
};

} // namespace tova

#pragma once
// The about box: the application icon, the product name and its version.
#include <QDialog>

namespace tova {

class TAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDlg(QWidget* parent = nullptr);
};

} // namespace tova

/*
 * Builds the about dialog by hand at a fixed 255×139: the window icon at 32 pixels, three labels
 * beside it, and a bottom panel whose default OK button accepts.
 */
#include "Caboutdlg.h"

#include "Cversion.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace tova {

TAboutDlg::TAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("バージョン情報"));
    setObjectName(QStringLiteral("TAboutDlg"));
    setFixedSize(255, 139);

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("imgIcon"));
    image->setGeometry(16, 24, 32, 32);
    image->setPixmap(QApplication::windowIcon().pixmap(32, 32));

    // Each label starts at x 64, right of the icon's 16 + 32, and is sized to its own text.
    auto label = [this](const QString& text, int top, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->move(64, top);
        l->adjustSize();
        return l;
    };
    label(QStringLiteral("Tovadra"), 24, "lblProduct");
    label(QStringLiteral("ver ") + QLatin1String(kProductVersion), 48, "lblVersion");
    label(tr("スクリーンセーバ作成ソフト"), 72, "lblComment");

    auto* panel = new QWidget(this);
    // The top is 139 − 41 = 98, so the 41-pixel strip ends at the dialog's fixed height.
    panel->setGeometry(0, 139 - 41, 255, 41);
    auto* ok = new QPushButton(QStringLiteral("OK"), panel);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setGeometry(88, 8, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace tova

/*
 * Builds the settings dialog at fixed pixel positions, fills it from the copy's stored values and
 * writes them back only on OK. The constructor lays out every widget, then FormCreate opens a
 * settings store and reads the values in. For a copy whose key name is not "Tova", the scene group
 * is then removed and everything below it moved up by its height. The store lives from FormCreate
 * until done(), which accept() and reject() both reach, so btnOkClick writes before calling
 * accept(). Panel1, with the two buttons, is kept along the bottom edge at every resize.
 */
#include "Csettingform.h"

#include "Capplication.h"

#include "Cregmanage.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace tova {

TSettingForm::TSettingForm(const QString& keyName, QWidget* parent)
    : QDialog(parent), m_keyName(keyName), m_general(keyName == QLatin1String("Tova"))
{
    setObjectName(QString::fromLatin1(ClassName));
    setWindowTitle(tr("設定"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(false);
    // The design's 370 x 285 window becomes an inside of 362 x 258 once FrameWidth 8 and
    // FrameHeight 27 are taken off.
    resize(370 - FrameWidth, 285 - FrameHeight);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    btnOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), Panel1);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(96, 8, 89, 25);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("キャンセル"), Panel1);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(192, 8, 89, 25);

    pnlMain = new QFrame(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setFrameShape(QFrame::Panel);
    pnlMain->setFrameShadow(QFrame::Raised);
    pnlMain->setGeometry(8, 8, 345, 201);

    gpbCurrentScrSav = new QGroupBox(tr("現在のスクリーンセーバーデータ"), pnlMain);
    gpbCurrentScrSav->setObjectName(QStringLiteral("gpbCurrentScrSav"));
    gpbCurrentScrSav->setGeometry(16, 16, 305, 97);
    edtCurrentScrSav = new QLineEdit(gpbCurrentScrSav);
    edtCurrentScrSav->setObjectName(QStringLiteral("edtCurrentScrSav"));
    edtCurrentScrSav->setReadOnly(true);
    edtCurrentScrSav->setGeometry(16, 24, 265, 20);
    btnCurrentScrSav = new QPushButton(tr("変更..."), gpbCurrentScrSav);
    btnCurrentScrSav->setObjectName(QStringLiteral("btnCurrentScrSav"));
    btnCurrentScrSav->setGeometry(208, 56, 75, 25);

    GroupBox1 = new QGroupBox(pnlMain);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // Taller than the mouse option alone needs, for the two options below it.
    GroupBox1->setGeometry(16, 128, 305, 73);
    ckbIgnoreMouseMove = new QCheckBox(tr("マウスを動かしても終了しない"), GroupBox1);
    ckbIgnoreMouseMove->setObjectName(QStringLiteral("ckbIgnoreMouseMove"));
    ckbIgnoreMouseMove->setGeometry(16, 24, 193, 17);
    // Below the mouse option, inside the same group and the same sizes.
    ckbSmoothMotion = new QCheckBox(tr("なめらかに動かす"), GroupBox1);
    ckbSmoothMotion->setObjectName(QStringLiteral("ckbSmoothMotion"));
    ckbSmoothMotion->setGeometry(16, 40, 193, 15);
    ckbGrowWithScreen = new QCheckBox(tr("キャラクタを画面に合わせて大きくする"), GroupBox1);
    ckbGrowWithScreen->setObjectName(QStringLiteral("ckbGrowWithScreen"));
    ckbGrowWithScreen->setGeometry(16, 56, 273, 15);

    connect(btnOk, &QPushButton::clicked, this, guardedSlot(this, &TSettingForm::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, guardedSlot(this, &TSettingForm::btnCancelClick));
    connect(btnCurrentScrSav, &QPushButton::clicked, this, guardedSlot(this, &TSettingForm::btnCurrentScrSavClick));

    // FormCreate needs every check box built; for a bound copy it leaves the scene field alone, so
    // the group can still be removed afterwards.
    FormCreate();

    if (!m_general) {
        // A bound copy's scene is set by its installer: only the mouse option is offered.
        const int h = gpbCurrentScrSav->height();
        gpbCurrentScrSav->hide();
        // Taken out of pnlMain first, so the loop below neither moves it nor finds it among the
        // children.
        gpbCurrentScrSav->setParent(nullptr);
        gpbCurrentScrSav->deleteLater();
        gpbCurrentScrSav = nullptr;
        // Nulled so nothing reaches the deleted widgets; later users check m_general first.
        edtCurrentScrSav = nullptr;
        btnCurrentScrSav = nullptr;
        // Direct children only: the check boxes move with GroupBox1, not a second time on their
        // own.
        for (QWidget* w : pnlMain->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            w->move(w->x(), w->y() - h);
        pnlMain->resize(pnlMain->width(), pnlMain->height() - h);
        resize(width(), height() - h);
    }
    // Placed now for the final height, as well as at each later resize.
    alignPanel1();

    // Centred on the screen.
    if (QScreen* screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        // For example, an available 1920 x 1080 area at the origin and a 362 x 258 dialog give a
        // top-left of (779, 411).
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
}

TSettingForm::~TSettingForm() = default;

QString TSettingForm::sceneFilter()
{
    return tr("スクリーンセーバーデータ(*.sdt);;すべてのファイル(*.*)");
}

void TSettingForm::FormCreate()
{
    m_data = std::make_unique<TData>();
    if (m_general)
        edtCurrentScrSav->setText(m_data->RegManage().readString(m_keyName, QStringLiteral("dataname"), QString()));
    ckbIgnoreMouseMove->setChecked(m_data->RegManage().readBool(m_keyName, QStringLiteral("ignoreMouseMove"), false));
    // Stored as integers: any nonzero value checks the box. The mouse option alone is a bool.
    ckbSmoothMotion->setChecked(m_data->RegManage().readInteger(m_keyName, QStringLiteral("smoothMotion"), 0) != 0);
    ckbGrowWithScreen->setChecked(m_data->RegManage().readInteger(m_keyName, QStringLiteral("growWithScreen"), 0) != 0);
}

void TSettingForm::resizeEvent(QResizeEvent*)
{
    alignPanel1();
}

void TSettingForm::alignPanel1()
{
    // Panel1 is aligned to the bottom.
    Panel1->setGeometry(0, height() - 41, width(), 41);
}

void TSettingForm::btnCurrentScrSavClick()
{
    // A bound copy has no scene field: its widget pointers are null.
    if (!m_general)
        return;
    QFileDialog dialog(this, QString(), QString(), sceneFilter());
    dialog.setObjectName(QStringLiteral("opdScrSavData"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Opens at the current file when one is set.
    if (!edtCurrentScrSav->text().isEmpty())
        dialog.selectFile(edtCurrentScrSav->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edtCurrentScrSav->setText(QDir::toNativeSeparators(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath()));
}

void TSettingForm::btnOkClick()
{
    if (m_general)
        m_data->RegManage().writeString(m_keyName, QStringLiteral("dataname"), edtCurrentScrSav->text());
    m_data->RegManage().writeBool(m_keyName, QStringLiteral("ignoreMouseMove"), ckbIgnoreMouseMove->isChecked());
    m_data->RegManage().writeInteger(m_keyName, QStringLiteral("smoothMotion"), ckbSmoothMotion->isChecked() ? 1 : 0);
    m_data->RegManage().writeInteger(m_keyName, QStringLiteral("growWithScreen"), ckbGrowWithScreen->isChecked() ? 1 : 0);
    // All writes come before accept(), which ends in done() and frees the store.
    accept();
}

void TSettingForm::btnCancelClick()
{
    reject();
}

void TSettingForm::done(int result)
{
    // FormClose: closing by any means frees the settings store.
    m_data.reset();
    QDialog::done(result);
}

} // namespace tova

/*
 * Builds a fixed-size dialog with two radio buttons and OK and Cancel buttons, shows a character's
 * transparency flag on them and writes the choice back on OK. Item 0 stands for flag 1 and item 1
 * for flag 0; Cancel rejects and leaves the character untouched.
 */
#include "Ctransdlg.h"

#include "Ccharactor.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tova {

TTransDlg::TTransDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("輪郭の透明化"));
    setObjectName(QStringLiteral("TTransDlg"));
    setFixedSize(278, 124);

    auto* group = new QGroupBox(tr("輪郭"), this);
    group->setObjectName(QStringLiteral("rdgTrans"));
    group->setGeometry(8, 8, 257, 73);
    auto* layout = new QVBoxLayout(group);
    m_items[0] = new QRadioButton(tr("透明にする"), group);
    m_items[1] = new QRadioButton(tr("透明にしない"), group);
    layout->addWidget(m_items[0]);
    layout->addWidget(m_items[1]);
    // Item 0 stays chosen when setCharactor is never called or the flag is not 0.
    m_items[0]->setChecked(true);

    auto* panel = new QWidget(this);
    panel->setGeometry(0, 124 - 41, 278, 41);
    auto* ok = new QPushButton(QStringLiteral("OK"), panel);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setGeometry(60, 8, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TTransDlg::btnOkClick);
    auto* cancel = new QPushButton(tr("キャンセル"), panel);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setGeometry(144, 8, 75, 25);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TTransDlg::setCharactor(TCharactor& chara)
{
    m_charactor = &chara;
    // Only a flag of 0 changes the buttons; any other value keeps the preset item 0.
    if (chara.getTrans() == 0)
        m_items[1]->setChecked(true);
}

int TTransDlg::itemIndex() const
{
    return m_items[1]->isChecked() ? 1 : 0;
}

void TTransDlg::setItemIndex(int index)
{
    // Any index other than 1 selects item 0.
    m_items[index == 1 ? 1 : 0]->setChecked(true);
}

void TTransDlg::btnOkClick()
{
    // Without a character, OK only closes the dialog.
    if (m_charactor)
        m_charactor->setTrans(itemIndex() == 0 ? 1 : 0);
    accept();
}

} // namespace tova

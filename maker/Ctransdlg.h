#pragma once
// The outline dialog: whether a character's outline colour is drawn see-through.
#include <QDialog>

class QRadioButton;

namespace tova {

class TCharactor;

class TTransDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTransDlg(QWidget* parent = nullptr);

    // Remembers the character (borrowed) and shows its flag: item 1 when it is 0.
    void setCharactor(TCharactor& chara);
    // The chosen item of rdgTrans: 0 "透明にする", 1 "透明にしない".
    int itemIndex() const;
    void setItemIndex(int index);

    void btnOkClick();

private:
    TCharactor* m_charactor = nullptr;
    QRadioButton* m_items[2];
};

} // namespace tova

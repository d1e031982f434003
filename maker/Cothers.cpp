#include "Cothers.h"

namespace tova {

TOthersForm::TOthersForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("その他"));
}

TOthersForm::~TOthersForm() = default;

void TOthersForm::setSetting(TSetting& setting)
{
    m_setting = &setting;
}

} // namespace tova

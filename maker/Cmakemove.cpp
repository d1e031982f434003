#include "Cmakemove.h"

namespace tova {

TMakeMoveForm::TMakeMoveForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("動きをつける"));
}

TMakeMoveForm::~TMakeMoveForm() = default;

void TMakeMoveForm::setCharactorList(TCharactorList& scene)
{
    m_scene = &scene;
}

} // namespace tova

#include "Chelpviewer.h"

namespace tova {

void showHelpContents(QWidget*) {}
void showHelpTopic(QWidget*, int) {}

} // namespace tova

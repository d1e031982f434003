// tovaedit: the maker.
#include "Capplication.h"
#include "Ccommandline.h"
#include "Cmainform.h"

#include <memory>
#include <QStringList>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (const auto code = tova::runCommandLine(args))
        return *code;

    tova::TApplication app(argc, argv);
    try {
        std::unique_ptr<tova::TfrmMain> window;
        // Qt has taken its own options out by now; what remains first is the scene file.
        window = std::make_unique<tova::TfrmMain>(app.arguments().value(1));
        window->show();
        app.exec();
    } catch (...) {
        // An error while starting: shown as the standard error box, then the program ends.
        tova::TApplication::showCurrentException();
    }
    return 0;
}

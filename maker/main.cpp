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
    const tova::TMakerStart start = tova::runCommandLine(args);
    if (start.exitCode)
        return *start.exitCode;

    tova::TApplication app(argc, argv);
    try {
        std::unique_ptr<tova::TfrmMain> window;
        window = std::make_unique<tova::TfrmMain>(start.sceneFile);
        window->show();
        app.exec();
    } catch (...) {
        // An error while starting: shown as the standard error box, then the program ends.
        tova::TApplication::showCurrentException();
    }
    return 0;
}

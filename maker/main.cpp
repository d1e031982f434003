// tovaedit: the maker.
#include "Capplication.h"
#include "Ccommandline.h"
#include "Cmainform.h"
#include "Cprogramname.h"
#include "Cusage.h"

#include <memory>
#include <QStringList>

int main(int argc, char** argv)
{
    tova::attachParentConsole();
    QByteArray unusable;
    const QStringList args = tova::commandLineArguments(argc, argv, &unusable);
    // A non-null byte array means an argument could not be used; it is reported and the program
    // exits with 1 before any window.
    if (!unusable.isNull()) {
        tova::printErr(tova::unusableArgumentText(QStringLiteral("tovaedit"), unusable));
        return 1;
    }
    const tova::TMakerStart start = tova::runCommandLine(args);
    // The command line can end the run with its own exit code before the application object is
    // made.
    if (start.exitCode)
        return *start.exitCode;

    tova::TApplication app(argc, argv);
    if (!tova::TApplication::screenDepthSupported())
        return 1;
    try {
        std::unique_ptr<tova::TfrmMain> window;
        window = std::make_unique<tova::TfrmMain>(start.sceneFile);
        window->show();
        app.exec();
    } catch (...) {
        // An error while starting: shown as the standard error box, then the program ends.
        tova::TApplication::showCurrentException();
    }
    // The program returns 0 even after a startup exception has been shown.
    return 0;
}

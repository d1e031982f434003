// tovaedit: the maker.
#include "Capplication.h"
#include "Ccommandline.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (const auto code = tova::runCommandLine(args))
        return *code;

    tova::TApplication app(argc, argv);
    return 0;
}

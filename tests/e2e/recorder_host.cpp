// Opens the motion recorder on a one-character scene as the maker does, and saves the scene when
// the recorder closes: recorder_host PICTURE SCENE_OUT. The scene's background is blue, so a
// screenshot shows where the drawing area is.
#include "Capplication.h"
#include "Ccharactorlist.h"
#include "Cfilemanage.h"
#include "Cmakemove.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: recorder_host PICTURE SCENE_OUT\n");
        return 2;
    }
    tova::TApplication app(argc, argv);
    try {
        tova::TCharactorList scene;
        scene.getSetting().setBackType(0);
        scene.getSetting().setBackColor(0x00FF0000); // blue, 0x00BBGGRR
        tova::TCharactor* c = scene.addCharactor();
        c->setGraphicFile(0, QString::fromLocal8Bit(argv[1]));
        tova::TMakeMoveForm form;
        form.setCharactorList(scene);
        form.exec();
        tova::saveSceneFile(QString::fromLocal8Bit(argv[2]), scene);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "recorder_host: %s\n", e.what());
        return 1;
    }
    return 0;
}

// A window of another program for the wallpaper's tests: one colour, shown normal at x,y w x h,
// maximized, full screen, or as a desktop window of its own (a file manager's desktop).
// plain_window COLOUR normal|maximized|fullscreen|desktop [X Y W H]
#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QWidget window;
    window.setWindowTitle(QStringLiteral("plain_window"));
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(QString::fromLatin1(argv[1])));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    const QByteArray mode = argv[2];
    if (argc >= 7)
        window.setGeometry(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    if (mode == "maximized") {
        window.showMaximized();
    } else if (mode == "fullscreen") {
        window.showFullScreen();
    } else if (mode == "desktop") {
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        // The window exists on the server once made (Qt syncs); its type is set before it maps.
        const WId id = window.winId();
        if (Display* d = XOpenDisplay(nullptr)) {
            Atom desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
            XChangeProperty(d, id, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&desktop), 1);
            XSync(d, False);
            XCloseDisplay(d);
        }
        window.show();
    } else {
        window.show();
    }
    return app.exec();
}

// The start-up floor: the least a Qt Widgets program does to show a picture full screen (the same
// Qt and platform plugin as the saver), one window painted once in one colour.
// Usage: bench_startfloor RRGGBB
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace {

class TFloorWindow : public QWidget {
public:
    explicit TFloorWindow(QRgb colour) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(m_colour));
    }

private:
    QRgb m_colour;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QRgb colour = argc > 1 ? QByteArray(argv[1]).toUInt(nullptr, 16) : 0x204080;
    TFloorWindow window(colour);
    // Without a window manager nobody honours the full-screen request: the window is given the
    // screen's area itself, as the saver's windows are, or it paints 640 x 480.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->geometry());
    window.showFullScreen();
    return app.exec();
}

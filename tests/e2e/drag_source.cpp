// A program other than the maker that files are dragged from, as from a file manager:
// drag_source FILE... shows a small window titled "drag_source"; pressing the mouse in it starts
// a drag of the files (text/uri-list) that follows the real pointer until the button is released.
// It says "accepted" each time a target under the pointer starts accepting the drop, "refused"
// each time it stops, and "dropped N" (N the Qt::DropAction, 0 for refused) when the drag ends.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls) : m_urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("drag_source"));
        setFixedSize(120, 120);
        setStyleSheet(QStringLiteral("background: yellow"));
    }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(m_urls);
        drag->setMimeData(mime);
        connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            std::printf(action != Qt::IgnoreAction ? "accepted\n" : "refused\n");
            std::fflush(stdout);
        });
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("dropped %d\n", int(action));
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i)
        urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
    Source source(urls);
    source.move(0, 0);
    source.show();
    return app.exec();
}

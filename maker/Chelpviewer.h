#pragma once
// Help: "tovaedit.hlp" beside the maker, an HTML document whose topics carry context numbers as
// anchors (<a name="9">) after a contents page (<a name="contents">), shown in a help window of
// our own.
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace tova {

constexpr int HELP_FINDER = 11;
constexpr int HelpContextMakeGraph = 9;
constexpr int HelpContextMakeMove = 10;
constexpr int HelpContextOthers = 11;

// The help file: the maker's folder followed by "tovaedit.hlp".
QString helpFilePath();

// The contents page.
void showHelpContents(QWidget* parent);
// The topic with the given context number.
void showHelpTopic(QWidget* parent, int context);

// The help window. It belongs to the window that asked for help, so it stays usable beside a
// modal editing window, and closes with it.
class THelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget* parent);
    // Loads the file when needed and shows the anchor; false when the file cannot be read.
    bool showAnchor(const QString& file, const QString& anchor);
    QTextBrowser* browser() const { return m_browser; }
    // The help window currently open, if any.
    static THelpViewer* current();

private:
    QTextBrowser* m_browser;
    QString m_file;
};

} // namespace tova

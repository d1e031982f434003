#pragma once
// Help: "tovaedit.hlp" beside the maker (an HTML document whose topics carry context numbers),
// shown in a help window of our own.
class QWidget;

namespace tova {

constexpr int HELP_FINDER = 11;
constexpr int HelpContextMakeGraph = 9;
constexpr int HelpContextMakeMove = 10;
constexpr int HelpContextOthers = 11;

// The contents page.
void showHelpContents(QWidget* parent);
// The topic with the given context number.
void showHelpTopic(QWidget* parent, int context);

} // namespace tova

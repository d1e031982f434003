// The maker's real message boxes: what a scene or a file name holds is shown as the text it is,
// never read as markup (a name of HTML shows its tags, no link, no picture, no width of its own).
#include "Cdialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>

using namespace tova;

TEST(Dialogs, UserTextIsPlainTextInEveryBox)
{
    const QString name = QStringLiteral("<b style=\"color:red\">cat</b><img src=\"/etc/x.png\" width=40000><a href=\"x\">y</a>");
    TDialogs dialogs;
    const std::vector<std::pair<const char*, std::function<void()>>> boxes{
        {"inform", [&] { dialogs.inform(nullptr, QStringLiteral("t"), name); }},
        {"askYesNo", [&] { dialogs.askYesNo(nullptr, QStringLiteral("t"), name); }},
        {"askQuestion", [&] { dialogs.askQuestion(nullptr, QStringLiteral("t"), name); }},
        {"askReplace", [&] { dialogs.askReplace(nullptr, QStringLiteral("t"), name); }},
        {"askSave", [&] { dialogs.askSave(nullptr, QStringLiteral("t"), name); }},
    };
    for (const auto& [what, show] : boxes) {
        SCOPED_TRACE(what);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(label->text().contains(name));
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            box->reject();
        });
        show();
        EXPECT_TRUE(seen);
    }
}

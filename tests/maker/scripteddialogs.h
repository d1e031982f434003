#pragma once
// Answers the maker's standard dialogs from a script and records what each was asked, so
// window tests run the real windows without real file dialogs or message boxes.
#include "Cdialogs.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <stdexcept>
#include <vector>

namespace tovatest {

class ScriptedDialogs : public tova::TDialogs {
public:
    struct Call {
        QString kind; // "open", "save", "yesno", "question", "replace", "savechanges", "inform", "input"
        QString title;
        QString text; // the filter of a file dialog, the text or prompt of a box
        QString extra; // the default suffix, or the pre-filled text of the input box
        QString start = {}; // the file a save dialog starts at
    };

    std::deque<QString> files;  // open and save dialogs; "" cancels
    std::deque<bool> answers;   // Yes / No (warnings and questions)
    std::deque<tova::TSaveChoice> saveAnswers; // Save / Discard / Cancel
    std::deque<QString> inputs; // input box results
    std::vector<Call> calls;

    QString openFileName(QWidget*, const QString& title, const QString& filter) override
    {
        calls.push_back({QStringLiteral("open"), title, filter, {}});
        return next(files, "open");
    }
    QString saveFileName(QWidget*, const QString& title, const QString& filter, const QString& suffix,
                         const QString& start) override
    {
        calls.push_back({QStringLiteral("save"), title, filter, suffix, start});
        return next(files, "save");
    }
    bool askYesNo(QWidget*, const QString& title, const QString& text) override
    {
        calls.push_back({QStringLiteral("yesno"), title, text, {}});
        return next(answers, "yesno");
    }
    bool askQuestion(QWidget*, const QString& title, const QString& text) override
    {
        calls.push_back({QStringLiteral("question"), title, text, {}});
        return next(answers, "question");
    }
    bool askReplace(QWidget*, const QString& title, const QString& file) override
    {
        calls.push_back({QStringLiteral("replace"), title, file, {}});
        return next(answers, "replace");
    }
    tova::TSaveChoice askSave(QWidget*, const QString& title, const QString& text) override
    {
        calls.push_back({QStringLiteral("savechanges"), title, text, {}});
        return next(saveAnswers, "savechanges");
    }
    void inform(QWidget*, const QString& title, const QString& text) override
    {
        calls.push_back({QStringLiteral("inform"), title, text, {}});
    }
    QString inputBox(QWidget*, const QString& title, const QString& prompt, const QString& text) override
    {
        calls.push_back({QStringLiteral("input"), title, prompt, text});
        return next(inputs, "input");
    }

    QStringList kinds() const
    {
        QStringList k;
        for (const Call& c : calls)
            k << c.kind;
        return k;
    }

private:
    template <typename T>
    static T next(std::deque<T>& q, const char* what)
    {
        // A dialog the test did not expect fails the test rather than hanging it.
        if (q.empty())
            throw std::logic_error(std::string("unexpected dialog: ") + what);
        T v = q.front();
        q.pop_front();
        return v;
    }
};

} // namespace tovatest

#pragma once
// The standard dialogs the maker's windows run: file dialogs, message boxes and the input box.
// Windows reach them through one object so that window tests can answer them without a real
// dialog; the program uses the real ones.
#include <QString>
#include <optional>

class QWidget;

namespace tova {

// The answers of a question about unsaved changes.
enum class TSaveChoice { Save, Discard, Cancel };

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // The open dialog; an empty title keeps the system's own. Empty when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& filter);
    // The save dialog: appends defaultSuffix when the user typed no extension and asks before
    // overwriting. startFile, when given, is where it starts: its folder, its name filled in.
    // Empty when cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& defaultSuffix, const QString& startFile = {});
    // A warning box with Yes and No; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text);
    // A question box with Yes (the default) and No; true for Yes.
    virtual bool askQuestion(QWidget* parent, const QString& title, const QString& text);
    // The usual question before a file is replaced ("… は既に存在します。置き換えますか?"): a
    // warning with Yes and No, No the default as in the save dialog. True for Yes.
    virtual bool askReplace(QWidget* parent, const QString& title, const QString& file);
    // A warning box with Save, Discard and Cancel (Qt's standard buttons); Esc cancels.
    virtual TSaveChoice askSave(QWidget* parent, const QString& title, const QString& text);
    // An information box with OK.
    virtual void inform(QWidget* parent, const QString& title, const QString& text);
    // An input box; the pre-filled text when cancelled, as the class library's InputBox does.
    virtual QString inputBox(QWidget* parent, const QString& title, const QString& prompt,
                             const QString& text);

    // The real dialogs, shared by every window that was given no other.
    static TDialogs& standard();
};

} // namespace tova

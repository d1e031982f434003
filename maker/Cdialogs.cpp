#include "Cdialogs.h"

#include "Cmainform.h"
#include "Crecentfiles.h"
#include "Cregmanage.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <optional>
#include <QAbstractButton>
#include <QMessageBox>

namespace tova {
namespace {

// Qt's own dialog rather than the desktop's: it looks the same everywhere, is translated by
// Qt's catalogue of the language in use, and can be driven by xdotool in end-to-end tests.
QString runFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title,
                      const QString& filter, const QString& defaultSuffix, const QString& startFile = {})
{
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Filters come as "caption|patterns|caption|patterns", the class library's form.
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        // Qt reads the patterns from the last parentheses of the caption.
        filters << (caption.contains(u'(') ? caption.left(caption.indexOf(u'(')) : caption) + u'(' + patterns + u')';
    }
    dialog.setNameFilters(filters);
    if (!defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(defaultSuffix);
    // Each kind of file starts where the user last found one of that kind.
    // The settings store is read afresh on each use, so a store of its own sees the maker's values.
    TData store;
    TData* data = &store;
    const TFileKind kind = fileKindOfFilter(filter);
    if (const QString folder = lastFolder(data->RegManage(), kind); !folder.isEmpty())
        dialog.setDirectory(folder);
    // A file the document came from: its own folder and name, so Enter saves it back there.
    if (const QFileInfo start(startFile); !startFile.isEmpty() && start.absoluteDir().exists()) {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString file = dialog.selectedFiles().constFirst();
    rememberFolder(data->RegManage(), kind, file);
    return file;
}

} // namespace

QString TDialogs::openFileName(QWidget* parent, const QString& title, const QString& filter)
{
    return runFileDialog(parent, QFileDialog::AcceptOpen, title, filter, {});
}

QString TDialogs::saveFileName(QWidget* parent, const QString& title, const QString& filter,
                               const QString& defaultSuffix, const QString& startFile)
{
    return runFileDialog(parent, QFileDialog::AcceptSave, title, filter, defaultSuffix, startFile);
}

bool TDialogs::askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText); // names from files and scenes are text, never markup
    return box.exec() == QMessageBox::Yes;
}

bool TDialogs::askQuestion(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText); // names from files and scenes are text, never markup
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool TDialogs::askReplace(QWidget* parent, const QString& title, const QString& file)
{
    QMessageBox box(QMessageBox::Warning, title,
                    QCoreApplication::translate("tova::TDialogs", "%1 は既に存在します。\n置き換えますか?")
                        .arg(QDir::toNativeSeparators(file)),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText); // names from files and scenes are text, never markup
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

TSaveChoice TDialogs::askSave(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    parent);
    box.setTextFormat(Qt::PlainText); // names from files and scenes are text, never markup
    box.setDefaultButton(QMessageBox::Save);
    // The answer named by what it does, whatever the platform calls the button.
    box.button(QMessageBox::Discard)->setText(QCoreApplication::translate("tova::TDialogs", "保存しない"));
    switch (box.exec()) {
    case QMessageBox::Save:
        return TSaveChoice::Save;
    case QMessageBox::Discard:
        return TSaveChoice::Discard;
    default:
        return TSaveChoice::Cancel;
    }
}

void TDialogs::inform(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // names from files and scenes are text, never markup
    box.exec();
}

QString TDialogs::inputBox(QWidget* parent, const QString& title, const QString& prompt, const QString& text)
{
    bool ok = false;
    const QString result = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, text, &ok);
    return ok ? result : text;
}

TDialogs& TDialogs::standard()
{
    static TDialogs dialogs;
    return dialogs;
}

} // namespace tova

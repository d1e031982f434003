#pragma once
// What the maker remembers between runs about the files the user works with: the scenes opened
// or saved last, and the folder each kind of file was last chosen from. Both live in the
// maker's settings store.
#include <QString>
#include <QStringList>

namespace tova {

class TRegManage;

// The kinds of file the maker asks for, each with a folder of its own.
enum class TFileKind { Scene, Picture, Music };

// The kind a file dialog's filter ("caption|patterns|...") asks for.
TFileKind fileKindOfFilter(const QString& filter);
// The folder a file of that kind was last chosen from; empty before the first choice.
QString lastFolder(TRegManage& store, TFileKind kind);
// Remembers the folder of file for its kind.
void rememberFolder(TRegManage& store, TFileKind kind, const QString& file);

// The scenes opened or saved last, newest first.
class TRecentFiles {
public:
    static constexpr int MaxCount = 8;

    explicit TRecentFiles(TRegManage& store) : m_store(&store) {}

    QStringList files() const;
    // Moves file to the front (adding it when new) and keeps the newest MaxCount.
    void add(const QString& file);
    void remove(const QString& file);

private:
    void write(const QStringList& files);
    TRegManage* m_store;
};

} // namespace tova

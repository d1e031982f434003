#pragma once
// The scene-wide settings: background (kind, colour, picture) and background music.
#include "Cpicture.h"

#include <QString>
#include <memory>

namespace tova {

class TSceneFile;

class TSetting {
public:
    // Background kinds, in the order of the maker's radio group.
    enum BackKind : quint8 { BackColorFill = 0, BackDesktop = 1, BackStretch = 2, BackTile = 3 };

    TSetting();
    ~TSetting();
    TSetting(const TSetting&) = delete;
    TSetting& operator=(const TSetting&) = delete;

    quint8 getBackType() const { return BackType; }
    void setBackType(quint8 kind) { BackType = kind; }
    // 0x00BBGGRR
    quint32 getBackColor() const { return BackColor; }
    void setBackColor(quint32 color) { BackColor = color; }

    // When no file exists at path, drops the current picture and its name. Otherwise copies the file into
    // the work folder and loads the copy; the file and picture change together, and only when
    // that succeeds (errors name the picture as shownName, by default path).
    void setBackFile(const QString& path, const QString& shownName = {});
    // Decodes file (held bytes or its copy) as the background, as setBackFile does, without a
    // new copy.
    void setBackSource(std::shared_ptr<const TSceneFile> file, const QString& shownName);
    // The background's work-folder file, written there now if its bytes were only held in
    // memory; empty without a background.
    QString getBackFile() const;
    const std::shared_ptr<const TSceneFile>& getBackSource() const { return BackFile; }
    const TPicture* getBackGraphic() const { return BackGraphic.get(); }
    // A player that has composed its background frees the picture (the file or bytes stay), and
    // decodes it again when the background must be composed anew.
    void releaseBackGraphic() { BackGraphic.reset(); }
    void reloadBackGraphic();

    bool getUseBGM() const { return UseBGM; }
    void setUseBGM(bool use) { UseBGM = use; }
    // Copies an existing music file into the work folder; a missing file changes nothing.
    void setBGMFile(const QString& path);
    // Takes file (held bytes or a copy) as the music, or none.
    void setBGMSource(std::shared_ptr<const TSceneFile> file) { BGMFile = std::move(file); }
    // The music's work-folder file, written there now if its bytes were only held in memory
    // (players play a file); empty without music.
    QString getBGMFile() const;
    const std::shared_ptr<const TSceneFile>& getBGMSource() const { return BGMFile; }
    // A copy sharing the background's pixels and naming the same work-folder files (undo).
    std::unique_ptr<TSetting> clone() const;
    // Whether other holds the same values and names the same files (a picture a player released
    // is still the same picture).
    bool sameAs(const TSetting& other) const;
    const QString& getBGMName() const { return BGMName; }
    void setBGMName(const QString& name) { BGMName = name; }

private:
    quint8 BackType = 0;
    quint32 BackColor = 0;
    std::shared_ptr<const TSceneFile> BackFile;
    std::unique_ptr<TPicture> BackGraphic;
    bool UseBGM = false;
    QString BGMName;
    std::shared_ptr<const TSceneFile> BGMFile;
};

} // namespace tova

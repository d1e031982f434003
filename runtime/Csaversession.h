#pragma once
// What a playing screen saver holds, whichever window shows it: the settings store, the scene and
// the player (clock, music and one view per place the scene shows on). The full-screen windows,
// the host window of a screen-saver daemon and the frame export all play through it, so they
// compose the same frames.
#include "Ccharactorlist.h"
#include "Cplayer.h"

#include <QString>
#include <memory>

namespace tova {

class TData;

class TSaverSession {
public:
    // keyName: the section of this copy's values (runtimeKeyName()).
    explicit TSaverSession(QString keyName);
    ~TSaverSession(); // cleanUp()

    TSaverSession(const TSaverSession&) = delete;
    TSaverSession& operator=(const TSaverSession&) = delete;

    // Set-up: creates the settings store, loads the scene named by "dataname" (or sceneFile when
    // given), reads smooth motion (the dword "smoothMotion" of this copy's section, off when
    // missing) and growWithScreen, and starts the music. True when the scene plays; false when no scene is named,
    // which leaves the player idle (black views). A scene that cannot be read raises the
    // reader's ESceneError (the player stays idle). Views are added to player() afterwards, each
    // with its own part of the desktop.
    bool setup(bool withMusic = true, const QString& sceneFile = {});

    bool isPlaying() const { return m_player->isPlaying(); }
    TPlayer& player() { return *m_player; }
    const TPlayer& player() const { return *m_player; }

    // "growWithScreen" of this copy's section (a dword, off when missing), read at set-up:
    // pictures grow with the screen instead of keeping the desktop's pixel size.
    bool growWithScreen() const { return m_grow; }
    // Sets view's picture scale for its size in device pixels at the desktop's scale ratio.
    void fitPictures(int view, QSize device, double ratio);

    // The mouse-move exit rule: reads "ignoreMouseMove" afresh (a value of another type counts as
    // false, reported once on standard error); true when this move closes.
    bool mouseMoveCloses();

    // Stops the music, frees the views, the scene and the bitmaps, empties the work folder and
    // frees the settings store. Runs once; later calls do nothing.
    void cleanUp();

    bool hasMusic() const { return m_player->hasMusic(); }
    const TCharactorList* scene() const { return m_scene.get(); }
    // The scene file set-up read (empty before).
    const QString& sceneFile() const { return m_sceneFile; }
    int moveCount() const { return m_moveCount; }
    TData* data() { return m_data.get(); }

private:
    // Composes with the background's picture loaded again (it is freed once composed).
    void withBackGraphic(const std::function<void()>& compose);

    QString m_keyName;
    std::unique_ptr<TData> m_data;
    std::unique_ptr<TCharactorList> m_scene;
    QString m_sceneFile;
    std::unique_ptr<TPlayer> m_player;
    int m_moveCount = 0;
    bool m_grow = false;
    bool m_cleanedUp = false;
    bool m_reportedBadSetting = false;
};

} // namespace tova

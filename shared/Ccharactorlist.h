#pragma once
// The scene: characters in drawing order, the loop length and the scene settings.
#include "Ccharactor.h"
#include "Csetting.h"

#include <memory>
#include <vector>

namespace tova {

class TCharactorList {
public:
    TCharactorList();
    ~TCharactorList();
    TCharactorList(const TCharactorList&) = delete;
    TCharactorList& operator=(const TCharactorList&) = delete;

    // Appends a character with its defaults and returns it (the scene owns it).
    TCharactor* addCharactor();
    // The character at i, or none at or beyond the count.
    TCharactor* getCharactor(int i) const;
    int getCount() const { return int(Charactors.size()); }
    // Frees the character at i; later characters move down one place.
    void deleteCharactor(int i);
    void clearCharactors();

    int getLoopTime() const { return LoopTime; }
    void setLoopTime(int seconds) { LoopTime = seconds; }

    TSetting& getSetting() { return *Setting; }
    const TSetting& getSetting() const { return *Setting; }

    // A copy sharing every picture's pixels and naming the same work-folder files (undo).
    std::unique_ptr<TCharactorList> clone() const;
    // Whether other is the same scene: what saving either would write (an editing window that
    // changed nothing leaves no step to undo).
    bool sameAs(const TCharactorList& other) const;
    // Exchanges the whole content with other; windows holding either scene keep holding it.
    void swap(TCharactorList& other) noexcept;

    // Reads a scene file of the legacy layout (version 110 or lower) into this scene.
    bool loadOldFile(const QString& fileName);

private:
    std::vector<std::unique_ptr<TCharactor>> Charactors;
    int LoopTime = 60;
    std::unique_ptr<TSetting> Setting;
};

} // namespace tova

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

    // The characters a scene may hold. Every character costs its track and up to ten pictures
    // with two work-folder files each, whatever its pictures' size: scenes travel between
    // people, and this bounds what one can make a program load and save (the README gives the
    // worst scene's cost).
    static constexpr int MaxCharactors = 4096;

    // Appends a character with its defaults and returns it (the scene owns it). Raises
    // ETooManyCharactors when the scene already holds MaxCharactors.
    TCharactor* addCharactor();
    // The character at i, or none at or beyond the count.
    TCharactor* getCharactor(int i) const;
    int getCount() const { return int(Charactors.size()); }
    // Frees the character at i; later characters move down one place.
    void deleteCharactor(int i);
    void clearCharactors();

    int getLoopTime() const { return LoopTime; }
    // A length the scene file cannot hold (only a damaged file gives one) is stored as it plays,
    // so that every scene that opens can be saved again: below zero as 60 (a loop without ticks
    // plays a minute), above MaxLoopTime as MaxLoopTime (the tracks end long before either).
    void setLoopTime(int seconds);
    // The longest loop the file's delta integer holds, in seconds.
    static constexpr int MaxLoopTime = (1 << 28) - 1;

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

/*
 * Keeps a scene's characters as owned objects in drawing order, together with the loop length and
 * one owned settings object. Adding is capped at MaxCharactors, lookup and removal ignore indexes
 * out of range, and clone, sameAs and swap act on all three parts together.
 */
#include "Ccharactorlist.h"

#include "Cerrors.h"

#include <algorithm>

namespace tova {

TCharactorList::TCharactorList() : Setting(std::make_unique<TSetting>()) {}
TCharactorList::~TCharactorList() = default;

TCharactor* TCharactorList::addCharactor()
{
    // The check comes before push_back, so a full scene is left unchanged when the exception is
    // raised.
    if (getCount() >= MaxCharactors)
        throw ETooManyCharactors(msg::tooManyCharactors(MaxCharactors), QStringLiteral("%1 characters").arg(getCount()));
    Charactors.push_back(std::make_unique<TCharactor>());
    return Charactors.back().get();
}

TCharactor* TCharactorList::getCharactor(int i) const
{
    // A negative or too-large i yields nullptr instead of indexing past the vector.
    return i >= 0 && i < getCount() ? Charactors[size_t(i)].get() : nullptr;
}

void TCharactorList::deleteCharactor(int i)
{
    if (i >= 0 && i < getCount())
        Charactors.erase(Charactors.begin() + i);
}

std::unique_ptr<TCharactorList> TCharactorList::clone() const
{
    auto copy = std::make_unique<TCharactorList>();
    for (const auto& c : Charactors)
        copy->Charactors.push_back(c->clone());
    copy->LoopTime = LoopTime;
    // The copy's default TSetting from its constructor is replaced here, not copied into.
    copy->Setting = Setting->clone();
    return copy;
}

bool TCharactorList::sameAs(const TCharactorList& other) const
{
    // Characters are compared by position, so the same characters in another order make the scenes
    // differ.
    if (LoopTime != other.LoopTime || getCount() != other.getCount() || !Setting->sameAs(*other.Setting))
        return false;
    for (int i = 0; i < getCount(); ++i)
        if (!Charactors[size_t(i)]->sameAs(*other.Charactors[size_t(i)]))
            return false;
    return true;
}

void TCharactorList::swap(TCharactorList& other) noexcept
{
    std::swap(Charactors, other.Charactors);
    std::swap(LoopTime, other.LoopTime);
    std::swap(Setting, other.Setting);
}

void TCharactorList::setLoopTime(int seconds)
{
    // Example: -5 stores 60, 0 stays 0, and 1 << 28 stores MaxLoopTime.
    LoopTime = seconds < 0 ? 60 : std::min(seconds, MaxLoopTime);
}

void TCharactorList::clearCharactors()
{
    Charactors.clear();
}

} // namespace tova

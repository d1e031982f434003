#include "Ccharactorlist.h"

namespace tova {

TCharactorList::TCharactorList() : Setting(std::make_unique<TSetting>()) {}
TCharactorList::~TCharactorList() = default;

TCharactor* TCharactorList::addCharactor()
{
    Charactors.push_back(std::make_unique<TCharactor>());
    return Charactors.back().get();
}

TCharactor* TCharactorList::getCharactor(int i) const
{
    return i >= 0 && i < getCount() ? Charactors[size_t(i)].get() : nullptr;
}

void TCharactorList::deleteCharactor(int i)
{
    if (i >= 0 && i < getCount())
        Charactors.erase(Charactors.begin() + i);
}

void TCharactorList::clearCharactors()
{
    Charactors.clear();
}

} // namespace tova

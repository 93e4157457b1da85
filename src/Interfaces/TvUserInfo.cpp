/*
 * Gives the user record its deep copy: plain members copy themselves, while the two pointer lists
 * are cloned record by record and freed with their owner.
 */
#include "Interfaces/TvUserInfo.h"

TvUserInfo::TvUserInfo(const TvUserInfo &other)
    : texts(other.texts)
    , numbers(other.numbers)
    , flags(other.flags)
    , groupA(other.groupA)
    , groupD(other.groupD)
    , pair(other.pair)
    , tailTexts(other.tailTexts)
{
    copyOwnedLists(other);
}

TvUserInfo &TvUserInfo::operator=(const TvUserInfo &other)
{
    // Without this check, self-assignment would delete the records before cloning them.
    if (this == &other)
        return *this;
    texts = other.texts;
    numbers = other.numbers;
    flags = other.flags;
    groupA = other.groupA;
    // Must precede the copy, which appends to whatever the lists hold.
    clearOwnedLists();
    copyOwnedLists(other);
    groupD = other.groupD;
    pair = other.pair;
    tailTexts = other.tailTexts;
    return *this;
}

TvUserInfo::~TvUserInfo()
{
    clearOwnedLists();
}

void TvUserInfo::copyOwnedLists(const TvUserInfo &other)
{
    // Null entries stay null, so positions match the source.
    for (const GroupB *b : other.groupBList)
        groupBList.append(b ? new GroupB(*b) : nullptr);
    for (const TextPair *p : other.pairList)
        pairList.append(p ? new TextPair(*p) : nullptr);
}

void TvUserInfo::clearOwnedLists()
{
    qDeleteAll(groupBList);
    groupBList.clear();
    qDeleteAll(pairList);
    pairList.clear();
}

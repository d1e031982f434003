/*
 * A character's picture slots and motion track. Pictures enter a slot through setGraphicFile
 * (which first copies the file into the work folder), setGraphicSource or setGraphic; each path
 * ends in assign, which records the flag and the top-left key and drops the cached mask. getMask
 * rebuilds that mask with buildMask only when asked. The track stays unallocated until setMove
 * first stores a position, and getMove reports Unrecorded either way. clone and sameAs walk the
 * same slots and track to copy and compare states.
 */
#include "Ccharactor.h"
#include "Ctranslation.h"

#include "Cerrors.h"
#include "Cworkfolder.h"

#include <QDir>
#include <QFileInfo>
#include <bit>

namespace tova {

TCharactor::TCharactor() : Name(QStringLiteral("キャラクタ"))
{
    // Leaves the track unallocated, so a fresh character holds no track entries.
    clearMove();
}

TCharactor::~TCharactor() = default;

// The track's entries are allocated at the first recorded position: a scene file of many empty
// characters (three bytes each) must not cost 9.6 KB of memory per character.
void TCharactor::clearMove()
{
    MoveList.clear();
    // clear alone would keep the old buffer; shrink_to_fit asks for its release, so a cleared
    // track costs no memory.
    MoveList.shrink_to_fit();
}

void TCharactor::setMove(int t, double x, double y)
{
    // Ticks outside 0..599 are ignored without error: setMove(600, x, y) changes nothing.
    if (t < 0 || t >= getMoveCount())
        return;
    // The first stored position allocates the whole track, with every other tick set to
    // Unrecorded.
    if (MoveList.empty())
        MoveList.assign(TrackLength, Unrecorded);
    MoveList[size_t(t)] = TPosition{x, y};
}

std::optional<TPosition> TCharactor::getMove(int t) const
{
    if (t < 0 || t >= getMoveCount())
        return std::nullopt;
    // An unallocated track answers Unrecorded for any valid tick, just as an allocated track does
    // at ticks never set.
    return MoveList.empty() ? Unrecorded : MoveList[size_t(t)];
}

QString TCharactor::slotRangeMessage()
{
    return translate("tova::Scene", "setGraphic : 範囲エラーです");
}

void TCharactor::setGraphicFile(int i, const QString& path, const QString& shownName)
{
    if (i < 0 || i >= SlotCount) {
        throw ERangeError(slotRangeMessage());
    }
    const QString shown = shownName.isEmpty() ? QDir::toNativeSeparators(path) : shownName;
    // The copy is named after the chosen file's name alone, placed in the work folder.
    setGraphicSource(i, TSceneFile::copyOf(path, getWorkPath() + QFileInfo(path).fileName()), shown);
}

void TCharactor::setGraphicSource(int i, std::shared_ptr<const TSceneFile> file, const QString& shownName,
                                  const QString& name, const QByteArray* bytes)
{
    if (i < 0 || i >= SlotCount) {
        throw ERangeError(slotRangeMessage());
    }
    // Every step that can fail comes before the slot changes: a file that does not decode
    // leaves the slot's file and picture as they were.
    std::unique_ptr<TPicture> picture =
        file ? loadPicture(file, shownName) : TPicture::loadFromFile(name, shownName, bytes);
    Slot& slot = Slots[size_t(i)];
    slot.file = std::move(file);
    assign(slot, std::move(picture));
}

void TCharactor::assign(Slot& slot, std::unique_ptr<TPicture> picture) const
{
    slot.graphic = std::move(picture);
    slot.mask = QImage();
    slot.trans = Trans;
    // Only the colour bits are kept, e.g. 0x80FF0000 gives 0x00FF0000; an empty slot's key is 0.
    slot.key = slot.graphic ? slot.graphic->topLeftPixel() & 0x00FFFFFFu : 0;
}

qint64 TCharactor::decodedPixels() const
{
    qint64 n = 0;
    for (const Slot& slot : Slots)
        if (slot.graphic)
            n += slot.graphic->decodedPixels();
    return n;
}

std::unique_ptr<TCharactor> TCharactor::clone() const
{
    auto copy = std::make_unique<TCharactor>();
    for (size_t i = 0; i < Slots.size(); ++i) {
        const Slot& from = Slots[i];
        Slot& to = copy->Slots[i];
        to.file = from.file;
        // Each picture is copy-constructed for the new character, while the file pointer is
        // shared.
        to.graphic = from.graphic ? std::make_unique<TPicture>(*from.graphic) : nullptr;
        to.trans = from.trans;
        to.key = from.key;
        to.mask = from.mask;
    }
    copy->MoveList = MoveList;
    copy->Name = Name;
    copy->Trans = Trans;
    return copy;
}

bool TCharactor::sameAs(const TCharactor& other) const
{
    if (Name != other.Name || Trans != other.Trans)
        return false;
    for (size_t i = 0; i < Slots.size(); ++i) {
        const Slot& a = Slots[i];
        const Slot& b = other.Slots[i];
        // A file is made once per picture set and shared by copies, so it stands for its content.
        if (a.file != b.file || bool(a.graphic) != bool(b.graphic) || a.trans != b.trans || a.key != b.key)
            return false;
    }
    for (int t = 0; t < TrackLength; ++t) {
        // The dereference cannot fail, because t stays within 0..TrackLength-1.
        const TPosition p = *getMove(t);
        const TPosition q = *other.getMove(t);
        // Comparing the bit patterns makes a NaN equal to itself and keeps 0.0 apart from -0.0.
        if (std::bit_cast<quint64>(p.x) != std::bit_cast<quint64>(q.x) || std::bit_cast<quint64>(p.y) != std::bit_cast<quint64>(q.y))
            return false;
    }
    return true;
}

void TCharactor::setTrans(quint8 flag)
{
    Trans = flag;
    // At once, so that what the maker previews is what the saved scene plays.
    for (Slot& slot : Slots) {
        slot.trans = Trans;
        // Dropping the cached mask makes getMask rebuild it under the new flag.
        slot.mask = QImage();
    }
}

QImage TCharactor::buildMask(const QImage& bitmap, quint8 trans)
{
    QImage mask(bitmap.size(), QImage::Format_RGB32);
    // A failed allocation returns the null image, which getMask caches as null and so retries on
    // the next call.
    if (mask.isNull())
        return mask; // no memory for it (or an empty picture): the caller decides
    if (trans != 1 || bitmap.isNull()) {
        mask.fill(Qt::white);
        return mask;
    }
    // The brush copy and MERGEPAINT steps come to this, pixel by pixel.
    const quint32 k = reinterpret_cast<const quint32*>(bitmap.constScanLine(0))[0] & 0x00FFFFFFu;
    // The key colour's complement with an opaque alpha: for k = 0x00FF0000 it is 0xFF00FFFF.
    const quint32 inverted = (k ^ 0x00FFFFFFu) | 0xFF000000u;
    for (int y = 0; y < bitmap.height(); ++y) {
        const auto* s = reinterpret_cast<const quint32*>(bitmap.constScanLine(y));
        auto* d = reinterpret_cast<quint32*>(mask.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x)
            d[x] = (s[x] & 0x00FFFFFFu) == k ? inverted : 0xFFFFFFFFu;
    }
    return mask;
}

void TCharactor::setGraphic(int i, std::unique_ptr<TPicture> picture)
{
    if (i < 0 || i >= SlotCount) {
        throw ERangeError(slotRangeMessage());
    }
    assign(Slots[size_t(i)], std::move(picture));
}

std::optional<quint32> TCharactor::getOutlineKey(int i) const
{
    if (i < 0 || i >= SlotCount || !Slots[size_t(i)].graphic || Slots[size_t(i)].trans != 1
        || Slots[size_t(i)].graphic->width() <= 0 || Slots[size_t(i)].graphic->height() <= 0)
        return std::nullopt;
    return Slots[size_t(i)].key;
}

const TPicture* TCharactor::getGraphic(int i) const
{
    return i >= 0 && i < SlotCount ? Slots[size_t(i)].graphic.get() : nullptr;
}

const QImage* TCharactor::getMask(int i) const
{
    if (i < 0 || i >= SlotCount || !Slots[size_t(i)].graphic)
        return nullptr;
    const Slot& slot = Slots[size_t(i)];
    // The mask is cached in the mutable field. assign and setTrans clear it, so it always follows
    // the slot's current picture and flag.
    if (slot.mask.isNull())
        slot.mask = buildMask(slot.graphic->bitmap(), slot.trans);
    return &slot.mask;
}

QString TCharactor::getGraphicFile(int i) const
{
    return i >= 0 && i < SlotCount && Slots[size_t(i)].file ? Slots[size_t(i)].file->path() : QString();
}

const std::shared_ptr<const TSceneFile>& TCharactor::getGraphicSource(int i) const
{
    static const std::shared_ptr<const TSceneFile> none;
    return i >= 0 && i < SlotCount ? Slots[size_t(i)].file : none;
}

int TCharactor::getGraphicCount() const
{
    int n = 0;
    // Counts only the leading filled slots. deleteGraphic keeps filled slots packed at the front,
    // so this is their number.
    while (n < SlotCount && Slots[size_t(n)].graphic)
        ++n;
    return n;
}

void TCharactor::deleteGraphic(int i)
{
    if (i < 0 || i >= SlotCount)
        return;
    // The emptied slot is swapped upward past every filled slot after it. With slots 0..4 filled,
    // deleting 1 moves pictures 2..4 down to 1..3 and leaves slot 4 empty.
    Slots[size_t(i)] = Slot{};
    int j = i + 1;
    for (; j < SlotCount && Slots[size_t(j)].graphic; ++j)
        std::swap(Slots[size_t(j - 1)], Slots[size_t(j)]);
}

} // namespace tova

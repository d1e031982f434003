#pragma once
// One animated figure of a scene: up to ten pictures shown in turn, an outline mask for each,
// a name, the outline-transparency flag and a motion track of one position per 100 ms tick.
#include "Cpicture.h"

#include <QImage>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tova {

class TSceneFile;
class TTVFileStream;

// A position as fractions of the playing area; the centre of the picture goes there.
struct TPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const TPosition&, const TPosition&) = default;
};

class TCharactor {
public:
    static constexpr int SlotCount = 10;
    static constexpr int TrackLength = 600;
    static constexpr TPosition Unrecorded{-200.0, -200.0};

    TCharactor();
    ~TCharactor();
    TCharactor(const TCharactor&) = delete;
    TCharactor& operator=(const TCharactor&) = delete;

    // Copies path into the work folder and loads the copy into slot i, building its mask.
    // Nothing in the slot changes unless all of that succeeds. Errors name the picture as
    // shownName (by default path, the file the user chose). An index outside 0..9 raises
    // ERangeError ("setGraphic : 範囲エラーです") and reads nothing.
    void setGraphicFile(int i, const QString& path, const QString& shownName = {});
    // Decodes file (its bytes when held, otherwise its work-folder copy) into slot i, as
    // setGraphicFile does; no new copy is made. A null file decodes bytes (the name giving the
    // kind) and keeps no file for the slot: a scene that is only played, never saved.
    void setGraphicSource(int i, std::shared_ptr<const TSceneFile> file, const QString& shownName,
                          const QString& name = {}, const QByteArray* bytes = nullptr);
    // Puts picture into slot i and builds its mask under the current flag. An index outside
    // 0..9 raises ERangeError ("setGraphic : 範囲エラーです") and discards the picture.
    void setGraphic(int i, std::unique_ptr<TPicture> picture);
    // The text of a slot index outside 0..9.
    static QString slotRangeMessage();
    const TPicture* getGraphic(int i) const;
    // The slot's outline mask, built on first use (playback draws without it, see
    // getOutlineKey); none for an empty slot.
    const QImage* getMask(int i) const;
    // The outline colour K (0x00RRGGBB) of slot i when it is drawn see-through, that is when the
    // flag was 1 as the picture was set; none for an opaque picture or an empty slot.
    std::optional<quint32> getOutlineKey(int i) const;
    // The slot's work-folder file, written there now if its bytes were only held in memory;
    // empty for an empty slot.
    QString getGraphicFile(int i) const;
    // The slot's file as held (no copy is written); null for an empty slot.
    const std::shared_ptr<const TSceneFile>& getGraphicSource(int i) const;
    int getGraphicCount() const;
    // Empties slot i (a filled slot); later pictures move down one slot with their files.
    void deleteGraphic(int i);

    quint8 getTrans() const { return Trans; }
    // Sets the flag and rebuilds the masks of the pictures already loaded under it.
    void setTrans(quint8 flag);
    const QString& getName() const { return Name; }
    void setName(const QString& name) { Name = name; }

    void clearMove();
    void setMove(int t, double x, double y);
    std::optional<TPosition> getMove(int t) const;
    int getMoveCount() const { return TrackLength; }

    // A copy that shares the pictures' pixels and names the same work-folder files: the maker
    // keeps earlier states for undo this way, without copying any file or pixel.
    std::unique_ptr<TCharactor> clone() const;
    // Whether other holds what a saved file would hold of this character: the same picture files
    // (the same TSceneFile)
    // under the same outline rule, name, flag and track (positions compared bit for bit, so a
    // damaged file's NaN equals itself).
    bool sameAs(const TCharactor& other) const;

    // Reads one character record of the legacy scene layout.
    void readOldData(int index, TTVFileStream& stream, int version);

    // The outline mask of a picture under a flag, as setGraphic builds it: white where the
    // pixel differs from the top-left colour K, K xor 0xFFFFFF where it equals K; all white when
    // the flag is not 1. Format_RGB32.
    static QImage buildMask(const QImage& bitmap, quint8 trans);

    // The pixels this character holds decoded: its pictures (playback draws without masks).
    qint64 decodedPixels() const;

private:
    struct Slot {
        std::shared_ptr<const TSceneFile> file;
        std::unique_ptr<TPicture> graphic;
        // The outline flag in force and the top-left colour: all the mask depends on.
        quint8 trans = 1;
        quint32 key = 0;
        mutable QImage mask; // built by getMask only
    };
    // Takes the picture into the slot under the current outline flag.
    void assign(Slot& slot, std::unique_ptr<TPicture> picture) const;
    std::array<Slot, SlotCount> Slots;
    std::vector<TPosition> MoveList;
    QString Name;
    quint8 Trans = 1;
};

} // namespace tova

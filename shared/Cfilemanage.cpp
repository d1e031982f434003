#include "Cfilemanage.h"
#include "Csamefile.h"
#include "Ctranslation.h"

#include "Ccp932.h"
#include "Cerrors.h"
#include "Cmessagehook.h"
#include "Cscenefileformat.h"
#include "Csceneerror.h"
#include "Ctvfilestream.h"
#include "Cworkfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>
#include <vector>

namespace tova {
namespace {

using scenefile::kLastOldVersion;
using scenefile::kMagic;
using scenefile::kVersion;
constexpr int kMaxStringBytes = 254;

enum : quint8 {
    GroupScene = 0x80,
    GroupSetting = 0x81,
    GroupCharactor = 0x82,
    GroupBlock = 0xFF,
};
enum : quint8 {
    SceneLoopTime = 0x00,
    SettingBackType = 0x00,
    SettingBackColor = 0x01,
    SettingUseBGM = 0x02,
    SettingBGMName = 0x03,
    SettingBackExt = 0x04,
    CharactorBegin = 0x00,
    CharactorTrans = 0x01,
    CharactorName = 0x02,
    CharactorGraphicExt = 0x03,
    CharactorEnd = 0x7F,
    BlockBack = 0x00,
    BlockGraphic = 0x01,
    BlockMove = 0x02,
    BlockBGM = 0x03,
};

// ---------------------------------------------------------------- writing

// The part of the file name from its last dot on, the dot included; empty without a dot.
QString extensionOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

// A name as the file stores it. Refused here, before the file is touched, rather than by the
// stream halfway through a save.
QByteArray encodeName(const QString& what, const QString& name)
{
    QByteArray bytes;
    try {
        bytes = toCp932(name);
    } catch (const EEncodingError& e) {
        throw EEncodingError(translate("tova::Scene", "%1「%2」は保存できません。%3").arg(what, name, e.message()), e.detail());
    }
    if (bytes.size() > kMaxStringBytes)
        throw EEncodingError(
            translate("tova::Scene", "%1「%2」は長すぎるため保存できません（シフトJISで %3 バイトまで、この名前は %4 バイトです）")
                .arg(what, name, QString::number(kMaxStringBytes), QString::number(bytes.size())),
            QStringLiteral("writeDeltaString : too long string"));
    return bytes;
}

void writeFileBlock(TTVFileStream& out, quint8 kind, const QString& path)
{
    QFile source(path);
    if (!QFileInfo(path).isFile() || !source.open(QIODevice::ReadOnly))
        throw EFOpenError(msg::cannotOpen(path), source.errorString());
    const qint64 size = source.size();
    // The block length is a signed 32-bit number.
    if (size > std::numeric_limits<qint32>::max())
        throw EWriteError(translate("tova::Scene", "ファイル %1 は大きすぎるため保存できません").arg(path),
                          QStringLiteral("%1 bytes").arg(size));
    out.writeByte(GroupBlock);
    out.writeByte(kind);
    out.writeLongInt(qint32(size));
    out.copyFrom(source, size);
}

// A file of the scene: its bytes as held, or its work-folder file; none is a file that cannot
// be opened.
void writeFileBlock(TTVFileStream& out, quint8 kind, const std::shared_ptr<const TSceneFile>& file)
{
    const QByteArray* bytes = file ? file->bytes() : nullptr;
    if (!bytes) {
        writeFileBlock(out, kind, file ? file->path() : QString());
        return;
    }
    out.writeByte(GroupBlock);
    out.writeByte(kind);
    out.writeLongInt(qint32(bytes->size())); // read from a block, so within its length
    out.writeExact(bytes->constData(), bytes->size());
}

QString nameOf(const std::shared_ptr<const TSceneFile>& file)
{
    return file ? file->name() : QString();
}

void writeStringItem(TTVFileStream& out, quint8 group, quint8 id, const QByteArray& value)
{
    out.beginItem(group, id);
    out.writeDeltaString(value);
    out.endItem(group, id);
}

} // namespace

qint64 scenePixels(const TCharactorList& scene)
{
    qint64 n = 0;
    for (int i = 0; i < scene.getCount(); ++i)
        n += scene.getCharactor(i)->decodedPixels();
    if (const TPicture* back = scene.getSetting().getBackGraphic())
        n += back->decodedPixels();
    return n;
}

QStringList sceneInputFiles(const TCharactorList& scene)
{
    QStringList files;
    auto add = [&files](const std::shared_ptr<const TSceneFile>& f) {
        if (f && !f->writtenPath().isEmpty())
            files << f->writtenPath();
    };
    for (int i = 0; i < scene.getCount(); ++i)
        for (int j = 0; j < TCharactor::SlotCount; ++j)
            add(scene.getCharactor(i)->getGraphicSource(j));
    add(scene.getSetting().getBackSource());
    add(scene.getSetting().getBGMSource());
    return files;
}

void saveSceneFile(const QString& fileName, const TCharactorList& scene)
{
    const TSetting& setting = scene.getSetting();
    // The scene's own file may be replaced (everything it held is in memory); the files the scene
    // still reads may not.
    refuseOutputThatIsInput(fileName, sceneInputFiles(scene));

    // A scene the reader would refuse is not written: every saved scene opens again.
    if (const qint64 pixels = scenePixels(scene); pixels > TPicture::maxScenePixels())
        throw EPixelBudget(translate("tova::Scene", "このシーンの画像は合わせて大きすぎるため保存できません（1 つのシーンの画像は合計 %1 "
                                          "メガピクセルまでです）。画像を減らすか小さくしてください")
                               .arg((TPicture::maxScenePixels() + 500000) / 1000000),
                           QStringLiteral("%1 pixels").arg(pixels));

    // Everything that can be refused is checked before the file is created.
    const QByteArray bgmName = encodeName(translate("tova::Scene", "BGM の名前"), setting.getBGMName());
    std::vector<QByteArray> names;
    for (int i = 0; i < scene.getCount(); ++i)
        names.push_back(encodeName(translate("tova::Scene", "キャラクタの名前"), scene.getCharactor(i)->getName()));
    const bool hasBack = setting.getBackGraphic() != nullptr;
    const QByteArray backExt = hasBack ? toCp932(extensionOf(nameOf(setting.getBackSource()))) : QByteArray();

    TTVReplaceStream out(fileName);
    out.init();
    out.writeString(kMagic);
    out.writeLongInt(kVersion);

    out.beginItem(GroupScene, SceneLoopTime);
    out.writeDelta(scene.getLoopTime());
    out.endItem(GroupScene, SceneLoopTime);

    out.beginItem(GroupSetting, SettingBackType);
    out.writeByte(setting.getBackType());
    out.endItem(GroupSetting, SettingBackType);

    out.beginItem(GroupSetting, SettingBackColor);
    out.writeLongInt(qint32(setting.getBackColor()));
    out.endItem(GroupSetting, SettingBackColor);

    if (hasBack) {
        writeStringItem(out, GroupSetting, SettingBackExt, backExt);
        writeFileBlock(out, BlockBack, setting.getBackSource());
    }

    out.beginItem(GroupSetting, SettingUseBGM);
    out.writeBoolean(setting.getUseBGM());
    out.endItem(GroupSetting, SettingUseBGM);

    writeStringItem(out, GroupSetting, SettingBGMName, bgmName);

    if (const auto& bgm = setting.getBGMSource(); bgm && (bgm->bytes() || QFileInfo(bgm->path()).isFile()))
        writeFileBlock(out, BlockBGM, bgm);

    for (int i = 0; i < scene.getCount(); ++i) {
        const TCharactor& c = *scene.getCharactor(i);
        out.beginItem(GroupCharactor, CharactorBegin);
        out.endItem(GroupCharactor, CharactorBegin);

        writeStringItem(out, GroupCharactor, CharactorName, names[size_t(i)]);

        out.beginItem(GroupCharactor, CharactorTrans);
        out.writeBoolean(c.getTrans() != 0);
        out.endItem(GroupCharactor, CharactorTrans);

        for (int j = 0; j < c.getGraphicCount(); ++j) {
            writeStringItem(out, GroupCharactor, CharactorGraphicExt, toCp932(extensionOf(nameOf(c.getGraphicSource(j)))));
            writeFileBlock(out, BlockGraphic, c.getGraphicSource(j));
        }

        out.writeByte(GroupBlock);
        out.writeByte(BlockMove);
        out.writeLongInt(0);
        const qint32 start = out.getWritedByte();
        const int n = c.getMoveCount();
        out.writeDelta(n);
        for (int t = 0; t < n; ++t) {
            const TPosition p = c.getMove(t).value_or(TCharactor::Unrecorded);
            out.writeDouble(p.x);
            out.writeDouble(p.y);
        }
        out.writeBackLenLong(out.getWritedByte() - start);

        out.beginItem(GroupCharactor, CharactorEnd);
        out.endItem(GroupCharactor, CharactorEnd);
    }

    out.commit();
}

// ---------------------------------------------------------------- reading

namespace {

// An extension item names a file in the work folder only when it is a plain extension: a dot
// and a few ASCII letters or digits (cp932 lead bytes are never ASCII, so the bytes can be
// checked as they are). Anything else could lead a path out of the folder.
bool isPlainExtension(const QByteArray& ext)
{
    constexpr int kMaxLetters = 8;
    if (ext.size() < 2 || ext.size() > 1 + kMaxLetters || ext[0] != '.')
        return false;
    for (qsizetype i = 1; i < ext.size(); ++i) {
        const char c = ext[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The picture extension before any extension item, and for one that is not plain.
const QByteArray kDefaultPictureExt = QByteArrayLiteral("bmp");

// A block length must lie inside what is left of the file: anything else is a damaged file,
// never a size to allocate or skip.
qint64 checkedBlockLength(TTVFileStream& in, qint32 len)
{
    if (len < 0 || len > in.Size() - in.Position())
        throw EReadError(msg::readError(), QStringLiteral("%1: block length %2 at %3 of %4")
                                               .arg(in.fileName(), QString::number(len), QString::number(in.Position()), QString::number(in.Size())));
    return len;
}

void skipShortItem(TTVFileStream& in, quint8 len)
{
    if (len > in.Size() - in.Position())
        throw EReadError(msg::readError(), QStringLiteral("%1: item of %2 bytes passes the end").arg(in.fileName(), QString::number(len)));
    in.readPass(len);
}

// How messages name a picture embedded in the scene file being read.
QString embeddedName(const TTVFileStream& in, const TCharactor* owner, int slot)
{
    const QString scene = QDir::toNativeSeparators(in.fileName());
    if (!owner)
        return translate("tova::Scene", "%1（背景の画像）").arg(scene);
    return translate("tova::Scene", "%1（キャラクタ「%2」の %3 枚目の画像）").arg(scene, owner->getName(), QString::number(slot + 1));
}

// A block of the file, held in memory under name.
std::shared_ptr<const TSceneFile> readBlock(TTVFileStream& in, const QString& name, qint64 len)
{
    return TSceneFile::read([&in](char* buf, qint64 n) { in.readExact(buf, n); }, len, name);
}

// Reads the pictures of a scene. To edit, each picture's block is held as a TSceneFile (decoded
// from there, a plain bitmap only when first drawn; saved from there); to save again, the same,
// the pixels of a picture that was decoded dropped. To play, each is read into one buffer used
// again for every picture, decoded and dropped. A block of a kind the pictures do not read is not
// read at all: the picture is refused by its extension.
class TPictureBlocks {
public:
    TPictureBlocks(TTVFileStream& in, TSceneUse use) : m_in(in), m_use(use) {}

    void background(TSetting& setting, const QString& name, qint64 len)
    {
        const QString shown = embeddedName(m_in, nullptr, 0);
        if (!TPicture::readsExtension(QFileInfo(name).suffix()))
            (void)TPicture::loadFromFile(name, shown, &m_scratch); // refused by its name
        // The background is decoded again after each composition: its bytes stay.
        setting.setBackSource(readBlock(m_in, name, len), shown);
    }

    void graphic(TCharactor& owner, int slot, const QString& name, qint64 len)
    {
        const QString shown = embeddedName(m_in, &owner, slot);
        if (m_use != TSceneUse::Play && TPicture::readsExtension(QFileInfo(name).suffix())) {
            owner.setGraphicSource(slot, readBlock(m_in, name, len), shown);
            if (m_use == TSceneUse::Resave)
                owner.setGraphic(slot, std::make_unique<TPicture>(owner.getGraphic(slot)->kind(), QImage()));
            return;
        }
        if (!TPicture::readsExtension(QFileInfo(name).suffix())) {
            owner.setGraphicSource(slot, nullptr, shown, name, &m_scratch); // refused by its name
            return;
        }
        if (len > m_scratch.capacity())
            m_scratch = QByteArray(len, Qt::Uninitialized);
        m_scratch.resize(len);
        m_in.readExact(m_scratch.data(), len);
        owner.setGraphicSource(slot, nullptr, shown, name, &m_scratch);
    }

private:
    TTVFileStream& m_in;
    TSceneUse m_use;
    QByteArray m_scratch;
};

void readItems(TTVFileStream& in, TCharactorList& scene, TSceneUse use)
{
    TSetting& setting = scene.getSetting();
    TPictureBlocks pictures(in, use);
    quint8 group = GroupBlock;
    TCharactor* current = nullptr;
    QByteArray pictureExt = kDefaultPictureExt;
    bool toldRange = false;

    while (in.Position() < in.Size()) {
        quint8 id = in.readByte();
        // A group byte always has its high bit set and an id never does: an item without a
        // group byte belongs to the group of the item before it.
        if (id >= 0x80) {
            group = id;
            id = in.readByte();
        }
        if (group == GroupBlock) {
            const qint64 len = checkedBlockLength(in, in.readLongInt());
            switch (id) {
            case BlockBack:
                pictures.background(setting, QStringLiteral("back.") + QString::fromLatin1(pictureExt), len);
                break;
            case BlockGraphic:
                if (!current) {
                    in.Seek(len, TSeekOrigin::soCurrent);
                    break;
                }
                if (current->getGraphicCount() >= TCharactor::SlotCount) {
                    // A character has ten slots: later pictures are passed over unread and the
                    // scene loads with the first ten; the range message is told once per file,
                    // not once per picture.
                    in.Seek(len, TSeekOrigin::soCurrent);
                    if (!toldRange)
                        showMessage(TCharactor::slotRangeMessage());
                    toldRange = true;
                    break;
                }
                pictures.graphic(*current, current->getGraphicCount(), QStringLiteral("chara.") + QString::fromLatin1(pictureExt),
                                 len);
                break;
            case BlockMove: {
                if (!current) {
                    in.Seek(len, TSeekOrigin::soCurrent);
                    break;
                }
                // The count is only a loop bound: each point is read before it is stored, so a
                // damaged count ends at the end of the file, and ticks past the track are dropped.
                const qint32 n = in.readDelta();
                for (qint32 t = 0; t < n; ++t) {
                    const double x = in.readDouble();
                    const double y = in.readDouble();
                    current->setMove(t, x, y);
                }
                break;
            }
            case BlockBGM:
                setting.setBGMSource(readBlock(in, QStringLiteral("bgm.mid"), len));
                break;
            default:
                in.Seek(len, TSeekOrigin::soCurrent);
                break;
            }
            continue;
        }

        // The length byte is not compared with the payload of a known item: the payload is read
        // by its type, as it always was.
        const quint8 len = in.readByte();
        const int key = (group << 8) | id;
        switch (key) {
        case (GroupScene << 8) | SceneLoopTime:
            scene.setLoopTime(in.readDelta());
            break;
        case (GroupSetting << 8) | SettingBackType:
            setting.setBackType(in.readByte());
            break;
        case (GroupSetting << 8) | SettingBackColor:
            setting.setBackColor(quint32(in.readLongInt()));
            break;
        case (GroupSetting << 8) | SettingUseBGM:
            setting.setUseBGM(in.readBoolean());
            break;
        case (GroupSetting << 8) | SettingBGMName:
            setting.setBGMName(fromCp932(in.readDeltaString()));
            break;
        case (GroupSetting << 8) | SettingBackExt:
        case (GroupCharactor << 8) | CharactorGraphicExt: {
            const QByteArray ext = in.readDeltaString();
            pictureExt = isPlainExtension(ext) || ext.isEmpty() ? ext : kDefaultPictureExt;
            break;
        }
        case (GroupCharactor << 8) | CharactorBegin:
            current = scene.addCharactor();
            break;
        case (GroupCharactor << 8) | CharactorTrans:
            if (current)
                current->setTrans(in.readBoolean() ? 1 : 0);
            else
                skipShortItem(in, len);
            break;
        case (GroupCharactor << 8) | CharactorName:
            if (current)
                current->setName(fromCp932(in.readDeltaString()));
            else
                skipShortItem(in, len);
            break;
        case (GroupCharactor << 8) | CharactorEnd:
            current = nullptr;
            break;
        default:
            skipShortItem(in, len);
            break;
        }
    }
}

} // namespace

void loadSceneFile(const QString& fileName, TCharactorList& scene, TSceneUse use)
{
    using TReason = ESceneError::TReason;
    const QString shown = QDir::toNativeSeparators(fileName);
    const QFileInfo info(fileName);
    if (info.isDir())
        throw ESceneError(TReason::Missing, fileName, translate("tova::Scene", "%1 はフォルダのため、シーンファイルとして開けません").arg(shown));
    if (!info.isFile())
        throw ESceneError(TReason::Missing, fileName, translate("tova::Scene", "シーンファイル %1 がありません").arg(shown));
    auto damaged = [&](const QString& detail) {
        return ESceneError(TReason::Damaged, fileName, translate("tova::Scene", "シーンファイル %1 は壊れているため読み込めません").arg(shown),
                           detail);
    };

    // Everything the file makes the scene decode is counted against one limit.
    TPixelBudget budget(shown, TPicture::maxScenePixels());
    try {
        {
            TTVFileStream in(fileName, TTVFileStream::fmOpenRead);
            in.init();
            if (in.Size() < 4 || in.readString(4) != kMagic)
                throw ESceneError(TReason::NotScene, fileName, translate("tova::Scene", "%1 はシーンファイルではありません").arg(shown));
            const qint32 version = in.readLongInt();
            if (version > kVersion)
                throw ESceneError(TReason::Newer, fileName,
                                  translate("tova::Scene", "ご使用のソフトのバージョンが古いため、開くことが出来ません。\n"
                                                 "新しいバージョンのソフトをダウンロードしてください。"),
                                  QStringLiteral("%1: version %2").arg(fileName, QString::number(version)));
            if (version > kLastOldVersion) {
                scene.clearCharactors();
                readItems(in, scene, use);
                // Music that is switched off is never played from a scene that is only played.
                if (use == TSceneUse::Play && !scene.getSetting().getUseBGM())
                    scene.getSetting().setBGMSource(nullptr);
                return;
            }
        } // the legacy reader opens the file again
        if (!scene.loadOldFile(fileName))
            throw damaged(QStringLiteral("legacy layout"));
    } catch (const ESceneError&) {
        throw;
    } catch (const EReadError& e) {
        throw damaged(e.detail());
    } catch (const EPixelBudget& e) {
        throw ESceneError(TReason::TooLarge, fileName, e.message(), e.detail());
    } catch (const ETooManyCharactors& e) {
        throw ESceneError(TReason::TooLarge, fileName, msg::sceneTooManyCharactors(shown, TCharactorList::MaxCharactors),
                          e.detail());
    } catch (const EInvalidGraphic& e) {
        throw ESceneError(TReason::Picture, fileName, e.message(), e.detail());
    } catch (const TError& e) {
        throw ESceneError(TReason::File, fileName, e.message(), e.detail());
    }
}

} // namespace tova

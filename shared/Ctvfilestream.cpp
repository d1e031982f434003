/*
 * Implements a binary stream over a QFileDevice that buffers through one 64 KiB window. m_bufStart
 * is the window's file offset, m_bufLen its valid bytes and m_bufPos the position inside it, while
 * m_dirty marks bytes not yet written. Reads refill the window, and writes fill it and write it
 * out when the position leaves it; large transfers bypass it. Typed operations sit on top:
 * big-endian integers, little-endian doubles, a 7-bit group code and short strings. Single bytes
 * pass an XOR filter, and counters track the bytes that beginItem and endItem use to write a
 * length back. TTVReplaceStream writes into a replacement file that only commit() makes final.
 */
#include "Ctvfilestream.h"
#include "Ctranslation.h"

#include "Cerrors.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace tova {
namespace {

// Only one window of the file is held in memory at a time; a transfer of at least this size skips
// it.
constexpr qint64 kBufferSize = 64 * 1024;
// copyFrom moves at most this many bytes per read.
constexpr qint64 kCopyChunk = 256 * 1024;

[[noreturn]] void rangeError(const char* detail)
{
    throw ERangeError(msg::rangeError(), QString::fromLatin1(detail));
}

} // namespace

TTVFileStream::TTVFileStream(const QString& fileName, quint16 mode) : m_fileName(fileName)
{
    auto file = std::make_unique<QFile>(fileName);
    if (mode == fmCreate) {
        // Only a regular file or a new name: a pipe would block the open, a device take the data.
        const QFileInfo info(fileName);
        if (info.exists() && !info.isFile())
            throw EFCreateError(msg::cannotCreate(fileName, msg::notRegularFile(fileName)), fileName);
        // errno is cleared first, so the reason read after a failed open belongs to that open.
        errno = 0;
        // Truncate empties an existing file. Unbuffered leaves all buffering to this class's own
        // window.
        if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
            const int err = errno;
            throw EFCreateError(msg::cannotCreate(fileName, msg::fileReason(fileName, err)), file->errorString());
        }
    } else {
        QIODevice::OpenMode access;
        // Only the low four bits of mode choose the access.
        switch (mode & 0x000F) {
        case fmOpenRead: access = QIODevice::ReadOnly; break;
        case fmOpenWrite: access = QIODevice::WriteOnly; break;
        case fmOpenReadWrite: access = QIODevice::ReadWrite; break;
        default: throw EFOpenError(msg::cannotOpen(fileName), QStringLiteral("unknown mode %1").arg(uint(mode), 4, 16, QChar(u'0')));
        }
        // Opening an existing file never creates one, in any access.
        if (!QFileInfo(fileName).isFile() || !file->open(access | QIODevice::ExistingOnly | QIODevice::Unbuffered))
            throw EFOpenError(msg::cannotOpen(fileName), file->errorString());
    }
    // The size and writability are read once; m_fileSize then grows as write-outs pass the end.
    m_fileSize = file->size();
    m_writable = file->isWritable();
    m_ownedFile = std::move(file);
    m_file = m_ownedFile.get();
    m_buf.resize(size_t(kBufferSize));
}

TTVFileStream::TTVFileStream(std::unique_ptr<QFileDevice> file, const QString& fileName)
    : m_ownedFile(std::move(file)), m_file(m_ownedFile.get()), m_fileName(fileName)
{
    m_fileSize = m_file->size();
    m_writable = m_file->isWritable();
    m_buf.resize(size_t(kBufferSize));
}

// The device is borrowed: m_ownedFile stays empty, so the caller keeps the device alive.
TTVFileStream::TTVFileStream(QFileDevice& file, const QString& fileName) : m_file(&file), m_fileName(fileName)
{
    m_fileSize = m_file->size();
    m_writable = m_file->isWritable();
    m_buf.resize(size_t(kBufferSize));
}

TTVFileStream::~TTVFileStream()
{
    try {
        writeOutBuffer();
    } catch (...) {
        // Nothing can be reported from here; writers that care call flush() first.
    }
}

// ---------------------------------------------------------------- the base stream

void TTVFileStream::writeOutBuffer()
{
    if (!m_dirty)
        return;
    errno = 0;
    // The window is written at its own start offset, wherever the device was positioned.
    if (!m_file->seek(m_bufStart) || m_file->write(m_buf.data(), m_bufLen) != m_bufLen) {
        const int err = errno;
        throw EWriteError(msg::writeError(m_fileName, msg::fileReason(m_fileName, err)), m_file->errorString());
    }
    m_dirty = false;
    // Writing inside the file keeps the size, and writing past its end grows it: a window at 100
    // with 50 bytes gives at least 150.
    m_fileSize = std::max(m_fileSize, m_bufStart + m_bufLen);
}

void TTVFileStream::flush()
{
    writeOutBuffer();
    errno = 0;
    if (!m_file->flush()) {
        const int err = errno;
        throw EWriteError(msg::writeError(m_fileName, msg::fileReason(m_fileName, err)), m_file->errorString());
    }
}

qint64 TTVFileStream::Size() const
{
    // Dirty bytes past the end already count: a window at 0 holding 10 bytes makes an empty file
    // report 10.
    return std::max(m_fileSize, m_bufStart + m_bufLen);
}

qint64 TTVFileStream::Seek(qint64 offset, TSeekOrigin origin)
{
    qint64 base = 0;
    if (origin == TSeekOrigin::soCurrent)
        base = Position();
    else if (origin == TSeekOrigin::soEnd)
        base = Size();
    // Overflow is checked before adding, so a target below 0 or past the largest qint64 is
    // refused, e.g. Seek(-5) at position 3.
    if ((offset < 0 && base < -offset) || (offset > 0 && base > std::numeric_limits<qint64>::max() - offset))
        throw EReadError(msg::readError(), QStringLiteral("seek to %1 from %2").arg(offset).arg(base));
    const qint64 target = base + offset;
    // A target inside the window, or at its end, only moves m_bufPos. For a window at 1000 holding
    // 64 bytes, target 1064 sets m_bufPos to 64.
    if (target >= m_bufStart && target <= m_bufStart + m_bufLen) {
        m_bufPos = target - m_bufStart;
        return target;
    }
    // Leaving the window writes out its dirty bytes and starts an empty window at target; the
    // device seeks only on the next transfer.
    writeOutBuffer();
    m_bufStart = target;
    m_bufLen = 0;
    m_bufPos = 0;
    return target;
}

qint64 TTVFileStream::Read(char* buffer, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        if (m_bufPos < m_bufLen) {
            const qint64 n = std::min(count - done, m_bufLen - m_bufPos);
            std::memcpy(buffer + done, m_buf.data() + m_bufPos, size_t(n));
            m_bufPos += n;
            done += n;
            continue;
        }
        // The window is used up: start a new one where the position is.
        writeOutBuffer();
        // The new window begins at the current position: start 0 with position 65536 moves to
        // 65536.
        m_bufStart += m_bufPos;
        m_bufLen = 0;
        m_bufPos = 0;
        // A failed seek ends the read short, and readExact turns that into an error.
        if (!m_file->seek(m_bufStart))
            return done;
        // Once the read has reached the window's end, a remainder of at least a window is read
        // directly and the loop ends with whatever the device gave.
        if (count - done >= kBufferSize) {
            // Large reads go straight to the caller's memory.
            const qint64 r = m_file->read(buffer + done, count - done);
            if (r < 0)
                throw EReadError(msg::readError(), m_file->errorString());
            m_bufStart += r;
            done += r;
            break;
        }
        const qint64 r = m_file->read(m_buf.data(), kBufferSize);
        if (r < 0)
            throw EReadError(msg::readError(), m_file->errorString());
        // At end of file, done may be less than count.
        if (r == 0)
            break;
        m_bufLen = r;
    }
    return done;
}

void TTVFileStream::writeBuffered(const char* data, qint64 count)
{
    if (!m_writable)
        throw EWriteError(msg::writeError(), QStringLiteral("%1 is open for reading only").arg(m_fileName));
    qint64 done = 0;
    while (done < count) {
        // A full window is written out, and a new empty one starts right after it.
        if (m_bufPos == kBufferSize) {
            writeOutBuffer();
            m_bufStart += m_bufPos;
            m_bufLen = 0;
            m_bufPos = 0;
        }
        // An empty window with at least a window's worth left sends the data straight to the file,
        // so the bytes are not copied twice.
        if (m_bufLen == 0 && count - done >= kBufferSize) {
            if (!m_file->seek(m_bufStart) || m_file->write(data + done, count - done) != count - done)
                throw EWriteError(msg::writeError(m_fileName, msg::fileReason(m_fileName, errno)), m_file->errorString());
            m_bufStart += count - done;
            m_fileSize = std::max(m_fileSize, m_bufStart);
            return;
        }
        const qint64 n = std::min(count - done, kBufferSize - m_bufPos);
        std::memcpy(m_buf.data() + m_bufPos, data + done, size_t(n));
        m_bufPos += n;
        // Overwriting earlier bytes does not shrink the window: m_bufLen is the furthest byte
        // held.
        m_bufLen = std::max(m_bufLen, m_bufPos);
        m_dirty = true;
        done += n;
    }
}

qint64 TTVFileStream::Write(const char* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    writeBuffered(buffer, count);
    return count;
}

void TTVFileStream::readExact(char* buffer, qint64 count)
{
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError(msg::readError(), QStringLiteral("%1: %2 bytes at %3").arg(m_fileName, QString::number(count), QString::number(Position())));
}

void TTVFileStream::writeExact(const char* buffer, qint64 count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError(msg::writeError(m_fileName, msg::fileReason(m_fileName, errno)), m_fileName);
}

void TTVFileStream::copyFrom(QIODevice& source, qint64 count)
{
    // The chunk is at least one byte and no larger than needed: count 1000 gives 1000 bytes, not
    // 256 KiB.
    std::vector<char> chunk(size_t(std::clamp<qint64>(count, 1, kCopyChunk)));
    qint64 left = count;
    while (left > 0) {
        const qint64 want = std::min(left, kCopyChunk);
        qint64 got = 0;
        // A device may return fewer bytes than asked, so reading repeats until the chunk is full;
        // 0 or an error means the source ended early.
        while (got < want) {
            const qint64 r = source.read(chunk.data() + got, want - got);
            if (r <= 0)
                throw EReadError(msg::readError(), source.errorString());
            got += r;
        }
        writeExact(chunk.data(), want);
        left -= want;
    }
}

// ---------------------------------------------------------------- set-up

void TTVFileStream::init()
{
    writedByte = 0;
    readedByte = 0;
    m_filter = 0;
    Seek(0, TSeekOrigin::soBeginning);
}

void TTVFileStream::close() {}

// ---------------------------------------------------------------- counters

void TTVFileStream::countWrite(qint64 n)
{
    // The sum is taken in 64 bits, so an overflow is seen before it is stored. Negative n undoes
    // counts, as writeBackLen does.
    const qint64 v = qint64(writedByte) + n;
    if (v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min())
        throw EIntOverflow(msg::intOverflow(), QStringLiteral("writedByte"));
    writedByte = qint32(v);
}

void TTVFileStream::countRead(qint64 n)
{
    const qint64 v = qint64(readedByte) + n;
    if (v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min())
        throw EIntOverflow(msg::intOverflow(), QStringLiteral("readedByte"));
    readedByte = qint32(v);
}

// ---------------------------------------------------------------- typed operations

void TTVFileStream::writeByte(quint8 b)
{
    countWrite(1);
    // With filter 0 the byte is written as it is.
    const char c = char(b ^ m_filter);
    // The common case stays inside the window: no call below this line.
    if (m_writable && m_bufPos < kBufferSize) {
        m_buf[size_t(m_bufPos++)] = c;
        m_bufLen = std::max(m_bufLen, m_bufPos);
        m_dirty = true;
        return;
    }
    writeBuffered(&c, 1);
}

quint8 TTVFileStream::readByte()
{
    char c;
    if (m_bufPos < m_bufLen)
        c = m_buf[size_t(m_bufPos++)];
    else
        readExact(&c, 1);
    countRead(1);
    // The same XOR as in writeByte undoes the filter.
    return quint8(quint8(c) ^ m_filter);
}

void TTVFileStream::writeShortInt(qint8 v)
{
    if (v < 0)
        rangeError("writeShortInt of a negative value");
    writeByte(quint8(v));
}

qint8 TTVFileStream::readShortint()
{
    const quint8 b = readByte();
    if (b >= 0x80)
        rangeError("readShortint of a byte of 0x80 or more");
    return qint8(b);
}

void TTVFileStream::writeSmallInt(qint16 v)
{
    writeInteger(v, 2);
}

qint16 TTVFileStream::readSmallInt()
{
    const qint32 v = readInteger(2);
    // Values of 0x8000 and up would turn negative as qint16, so they are refused.
    if (v < 0 || v > 0x7FFF)
        rangeError("readSmallInt of 0x8000 or more");
    return qint16(v);
}

void TTVFileStream::writeLongInt(qint32 v)
{
    writeInteger(v, 4);
}

qint32 TTVFileStream::readLongInt()
{
    return readInteger(4);
}

void TTVFileStream::writeInteger(qint32 v, qint32 n)
{
    if (n < 0 || n > 4)
        rangeError("writeInteger of more than 4 bytes");
    // Most significant byte first: writeInteger(0x01020304, 4) writes 01 02 03 04. With n below 4
    // the high bytes are dropped.
    for (qint32 i = n - 1; i >= 0; --i)
        writeByte(quint8(quint32(v) >> (8 * i)));
}

qint32 TTVFileStream::readInteger(qint32 n)
{
    if (n < 0 || n > 4)
        rangeError("readInteger of more than 4 bytes");
    quint32 v = 0;
    for (qint32 i = 0; i < n; ++i)
        v = v * 256u + readByte();
    return qint32(v);
}

void TTVFileStream::writeDelta(qint32 v)
{
    // Bits 28 and up do not fit in four groups; a value there would read back as another.
    if (v < 0 || v > (1 << 28) - 1)
        rangeError("writeDelta of a value outside 0 .. 2^28 - 1");
    // The thresholds are n * 128, not 128^n: the format has always been written this way.
    for (int n = 3; n >= 0; --n) {
        // For v = 300 this writes group 2 (0x80, as 300 >= 256), group 1 (0x82) and group 0
        // (0x2C). readDelta then computes 0, 2, 2*128+44 = 300.
        if (v >= n * 128) {
            quint8 b = quint8((quint32(v) >> (7 * n)) & 0x7F);
            // Every group but the last carries the high bit, which tells readDelta that another
            // group follows.
            if (n > 0)
                b |= 0x80;
            writeByte(b);
        }
    }
}

qint32 TTVFileStream::readDelta()
{
    // Any number of groups: leading zero groups read as nothing.
    quint32 v = 0;
    quint8 b;
    do {
        b = readByte();
        v = v * 128u + (b & 0x7Fu);
    } while (b >= 0x80);
    return qint32(v);
}

void TTVFileStream::writeString(const QByteArray& s)
{
    if (s.size() > 255)
        throw EGeneralError(QStringLiteral("theString is too long."));
    // These bytes go through writeExact, so they bypass the XOR filter and are counted here
    // instead.
    countWrite(s.size());
    writeExact(s.constData(), s.size());
}

QByteArray TTVFileStream::readString(qint32 n)
{
    if (n > 255)
        throw ERangeError(translate("tova::Scene", "TAbsLoadStream: 255 文字以上の ReadString には対応していません"));
    // A count of zero or less reads nothing and returns an empty array.
    if (n <= 0)
        return {};
    char bytes[255];
    readExact(bytes, n);
    countRead(n);
    // All n bytes are consumed, but the result stops at the first zero byte: "ab\0c" with n = 4
    // returns "ab".
    const auto* end = static_cast<const char*>(std::memchr(bytes, 0, size_t(n)));
    return QByteArray(bytes, end ? int(end - bytes) : n);
}

void TTVFileStream::writeDeltaString(const QByteArray& s)
{
    if (s.size() > 254)
        throw EGeneralError(QStringLiteral("writeDeltaString : too long string"));
    // The one-byte length passes the filter and the bytes do not; readDeltaString reads them back
    // the same way.
    writeByte(quint8(s.size()));
    countWrite(s.size());
    writeExact(s.constData(), s.size());
}

QByteArray TTVFileStream::readDeltaString()
{
    return readString(readByte());
}

void TTVFileStream::writeBoolean(bool b)
{
    // Written unfiltered as a single byte; any nonzero byte reads back as true.
    const char c = b ? 1 : 0;
    countWrite(1);
    writeExact(&c, 1);
}

bool TTVFileStream::readBoolean()
{
    char c;
    readExact(&c, 1);
    countRead(1);
    return c != 0;
}

void TTVFileStream::writeDouble(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    char bytes[8];
    // Little-endian, unlike the integers, and unfiltered.
    for (int i = 0; i < 8; ++i)
        bytes[i] = char(bits >> (8 * i));
    countWrite(8);
    if (m_writable && kBufferSize - m_bufPos >= 8) {
        std::memcpy(m_buf.data() + m_bufPos, bytes, 8);
        m_bufPos += 8;
        m_bufLen = std::max(m_bufLen, m_bufPos);
        m_dirty = true;
        return;
    }
    writeExact(bytes, 8);
}

double TTVFileStream::readDouble()
{
    unsigned char bytes[8];
    // The window is used only when all 8 bytes are in it; otherwise readExact reads across its
    // end.
    if (m_bufLen - m_bufPos >= 8) {
        std::memcpy(bytes, m_buf.data() + m_bufPos, 8);
        m_bufPos += 8;
    } else {
        readExact(reinterpret_cast<char*>(bytes), 8);
    }
    countRead(8);
    quint64 bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | bytes[i];
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

void TTVFileStream::writeDateTime(TDateTime t)
{
    writeDouble(t);
}

TDateTime TTVFileStream::readDateTime()
{
    return readDouble();
}

// ---------------------------------------------------------------- framing and positioning

void TTVFileStream::beginItem(quint8 group, quint8 id)
{
    // The third byte is a length placeholder, and itemStart counts the bytes written after it.
    writeByte(group);
    writeByte(id);
    writeByte(0);
    itemStart = writedByte;
}

void TTVFileStream::endItem(quint8, quint8)
{
    const qint64 len = qint64(writedByte) - itemStart;
    if (len < 0 || len > 255)
        rangeError("endItem of an item longer than 255 bytes");
    writeBackLen(quint8(len));
}

void TTVFileStream::writeBackLen(quint8 len)
{
    // Steps back over the body and the length byte, writes the length, then returns to the end: a
    // 10-byte body seeks -11, writes, then seeks +10.
    Seek(-(qint64(len) + 1), TSeekOrigin::soCurrent);
    writeByte(len);
    Seek(len, TSeekOrigin::soCurrent);
    // The rewritten byte replaces the placeholder, so it is taken off writedByte again.
    countWrite(-1);
}

void TTVFileStream::writeBackLenLong(qint32 len)
{
    Seek(-(qint64(len) + 4), TSeekOrigin::soCurrent);
    writeLongInt(len);
    Seek(len, TSeekOrigin::soCurrent);
    countWrite(-4);
}

quint8 TTVFileStream::nextByte()
{
    // Peeks at the next byte: it is read, then the position and the counter go back.
    const quint8 b = readByte();
    Seek(-1, TSeekOrigin::soCurrent);
    countRead(-1);
    return b;
}

void TTVFileStream::readPass(qint32 n)
{
    // Skips n bytes without reading them, but counts them as read.
    Seek(n, TSeekOrigin::soCurrent);
    countRead(n);
}

void TTVFileStream::setFilter(qint32 v)
{
    // Truncating modulo, as the value was always computed: -256 gives 0, -1 gives -1.
    const qint32 m = v % 256;
    if (m < 0)
        rangeError("setFilter of a negative value");
    m_filter = quint8(m);
}

// ---------------------------------------------------------------- TTVReplaceStream

namespace detail {
TReplaceFileHolder::TReplaceFileHolder(const QString& fileName) : replace(std::make_unique<TReplaceFile>(fileName)) {}
TReplaceFileHolder::~TReplaceFileHolder() = default;
} // namespace detail

// The holder base is built first, so the replacement file's device exists before the stream base
// reads its size.
TTVReplaceStream::TTVReplaceStream(const QString& fileName)
    : TReplaceFileHolder(fileName), TTVFileStream(replace->file(), fileName)
{
}

TTVReplaceStream::~TTVReplaceStream()
{
    // Nothing more is written into a file that is not committed: the holder removes it.
    if (!m_committed)
        discardBuffer();
}

void TTVReplaceStream::setPermissions(QFileDevice::Permissions permissions)
{
    replace->setPermissions(permissions);
}

void TTVReplaceStream::commit()
{
    // Buffered bytes reach the device before the replacement is committed; if flush throws,
    // m_committed stays false.
    flush();
    replace->commit();
    m_committed = true;
}

} // namespace tova

#pragma once
// The typed binary stream every structured file of the system is written and read through:
// big-endian integers, the delta integer, short strings, raw doubles and booleans, item framing
// with a back-patched length byte, a one-byte XOR filter on single-byte transfers, and a counter
// of bytes written and one of bytes read through the typed operations.
//
// The base stream is a file with a buffer of its own, so that single-byte transfers are not each
// a system call; the bytes in the file and the error kinds are the same as without it.
#include "Creplacefile.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class QFileDevice;
class QIODevice;

namespace tova {

// The platform date-time number: days since 30 December 1899, the time of day as the fraction.
using TDateTime = double;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TTVFileStream {
public:
    // Create (or truncate) a file, opened for writing and reading.
    static constexpr quint16 fmCreate = 0xFFFF;
    // Open an existing file for reading only.
    static constexpr quint16 fmOpenRead = 0x0000;
    static constexpr quint16 fmOpenWrite = 0x0001;
    static constexpr quint16 fmOpenReadWrite = 0x0002;

    // Opens fileName; the low four bits of any mode other than fmCreate choose the access, the
    // sharing bits above them have no meaning here. Raises EFCreateError ("ファイル %s を作成で
    // きません") or EFOpenError ("ファイル %s は開けません").
    TTVFileStream(const QString& fileName, quint16 mode);
    // Flushes what is still buffered; an error at this point cannot be reported, so writers call
    // flush() (or TTVReplaceStream::commit()) themselves.
    virtual ~TTVFileStream();
    TTVFileStream(const TTVFileStream&) = delete;
    TTVFileStream& operator=(const TTVFileStream&) = delete;

    // --- the base stream ---
    // Transfers up to count bytes; Read returns fewer at the end of the file.
    qint64 Read(char* buffer, qint64 count);
    qint64 Write(const char* buffer, qint64 count);
    // Exactly count bytes or EReadError / EWriteError.
    void readExact(char* buffer, qint64 count);
    void writeExact(const char* buffer, qint64 count);
    // Returns the new position. A position before the start of the file raises EReadError.
    qint64 Seek(qint64 offset, TSeekOrigin origin);
    qint64 Position() const { return m_bufStart + m_bufPos; }
    qint64 Size() const;
    // Copies exactly count bytes from source's current position, bypassing the typed operations
    // (and so the counters and the filter). A short source raises EReadError.
    void copyFrom(QIODevice& source, qint64 count);
    // Writes out what is buffered; EWriteError when the file does not take it.
    void flush();
    const QString& fileName() const { return m_fileName; }

    // --- set-up ---
    // Counters and filter to 0, position to the start of the file.
    virtual void init();
    // Does nothing: the file is closed when the stream is destroyed.
    virtual void close();

    // --- typed operations ---
    void writeByte(quint8 b);
    quint8 readByte();
    // 0..127 only: a negative value, or a byte of 0x80 or more read, raises ERangeError.
    void writeShortInt(qint8 v);
    qint8 readShortint();
    // Two bytes big-endian; reading accepts 0..0x7FFF only (ERangeError otherwise).
    void writeSmallInt(qint16 v);
    qint16 readSmallInt();
    void writeLongInt(qint32 v);
    qint32 readLongInt();
    // The low n bytes of v (n from 0 to 4), most significant first.
    void writeInteger(qint32 v, qint32 n);
    qint32 readInteger(qint32 n);
    // 1 to 4 bytes; v from 0 to 2^28 - 1 (ERangeError otherwise, nothing written).
    void writeDelta(qint32 v);
    qint32 readDelta();
    // The bytes as they are, no length; at most 255 (EGeneralError "theString is too long.").
    void writeString(const QByteArray& s);
    // Exactly n bytes; the result ends at the first zero byte. n above 255 raises ERangeError
    // and reads nothing.
    QByteArray readString(qint32 n);
    // One length byte (filtered) and the bytes; at most 254
    // (EGeneralError "writeDeltaString : too long string", nothing written).
    void writeDeltaString(const QByteArray& s);
    QByteArray readDeltaString();
    void writeBoolean(bool b);
    bool readBoolean();
    // Eight bytes, least significant first.
    void writeDouble(double d);
    double readDouble();
    void writeDateTime(TDateTime t);
    TDateTime readDateTime();

    // --- framing and positioning ---
    // Writes group, id and a length placeholder; one item can be open at a time.
    void beginItem(quint8 group, quint8 id);
    // Back-patches the item's length (ERangeError above 255). The arguments are not used.
    void endItem(quint8 group, quint8 id);
    void writeBackLen(quint8 len);
    void writeBackLenLong(qint32 len);
    // The next byte (filtered), leaving the position and the read counter as they were.
    quint8 nextByte();
    // Skips n bytes and counts them as read.
    void readPass(qint32 n);
    // v modulo 256; a negative v that is not a multiple of 256 raises ERangeError.
    void setFilter(qint32 v);
    void resetFilter() { m_filter = 0; }

    qint32 getWritedByte() const { return writedByte; }
    qint32 getReadedByte() const { return readedByte; }

protected:
    // Takes a file device that is already open.
    TTVFileStream(std::unique_ptr<QFileDevice> file, const QString& fileName);
    // Borrows a file device that is already open and outlives the stream (see TTVReplaceStream).
    TTVFileStream(QFileDevice& file, const QString& fileName);
    QFileDevice& device() { return *m_file; }
    // Forgets what is buffered and not yet written.
    void discardBuffer() { m_dirty = false; }

private:
    void countWrite(qint64 n);
    void countRead(qint64 n);
    void writeBuffered(const char* data, qint64 n);
    void writeOutBuffer();

    std::unique_ptr<QFileDevice> m_ownedFile;
    QFileDevice* m_file = nullptr;
    QString m_fileName;

    // One window of the file: m_buf[0, m_bufLen) holds the file's bytes from m_bufStart on, as
    // they are meant to be; m_dirty says they still have to be written.
    std::vector<char> m_buf;
    qint64 m_bufStart = 0;
    qint64 m_bufLen = 0;
    qint64 m_bufPos = 0;
    bool m_dirty = false;
    bool m_writable = false;
    qint64 m_fileSize = 0;

    quint8 m_filter = 0;
    qint32 itemStart = 0;
    qint32 writedByte = 0;
    qint32 readedByte = 0;
};

namespace detail {
// Made before the stream that writes into it (a base class is built before the members).
struct TReplaceFileHolder {
    explicit TReplaceFileHolder(const QString& fileName);
    ~TReplaceFileHolder();
    std::unique_ptr<TReplaceFile> replace;
};
} // namespace detail

// A created stream that writes into a temporary file beside fileName (TReplaceFile: a special
// file at fileName is refused, a link to a regular file followed). commit() writes out the
// buffer, syncs the file to disk and renames it over fileName; a stream destroyed without a
// commit removes its temporary file, so the file at fileName stays as it was.
class TTVReplaceStream : private detail::TReplaceFileHolder, public TTVFileStream {
public:
    explicit TTVReplaceStream(const QString& fileName);
    ~TTVReplaceStream() override;
    // Raises EWriteError when the data cannot be written out, EFCreateError when the rename fails.
    void commit();
    // Before commit(): the permissions the file gets.
    void setPermissions(QFileDevice::Permissions permissions);

private:
    bool m_committed = false;
};

} // namespace tova

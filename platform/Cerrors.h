#pragma once
// Errors of the platform layer and the model. Each carries the text the user sees (Japanese,
// fixed by the product) and, where useful, a detail for the developer. One handler per program
// shows them; nothing below that handler catches them except where the format says so.
#include <QString>
#include <stdexcept>

namespace tova {

class TError : public std::runtime_error {
public:
    explicit TError(const QString& message, const QString& detail = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail) {}
    const QString& message() const noexcept { return m_message; }
    const QString& detail() const noexcept { return m_detail; }
    // "message (detail)", or the message alone: how a text with its detail is written out.
    QString text() const;

private:
    QString m_message;
    QString m_detail;
};

// The file cannot be created: "ファイル %s を作成できません".
class EFCreateError : public TError { public: using TError::TError; };
// The file cannot be opened: "ファイル %s は開けません".
class EFOpenError : public TError { public: using TError::TError; };
// A read found fewer bytes than asked for: "ストリームからの読み込みエラー".
class EReadError : public TError { public: using TError::TError; };
// A write transferred fewer bytes than asked for: "ストリームへの書き込みエラー".
class EWriteError : public TError { public: using TError::TError; };
// "範囲チェックエラー"
class ERangeError : public TError { public: using TError::TError; };
// "整数のオーバーフロー"
class EIntOverflow : public TError { public: using TError::TError; };
// A picture file of a kind the picture container does not load, or that does not decode.
class EInvalidGraphic : public TError { public: using TError::TError; };
// A scene whose pictures would decode to more pixels than a scene may hold.
class EPixelBudget : public TError { public: using TError::TError; };
// A scene with as many characters as a scene may hold, asked for one more.
class ETooManyCharactors : public TError { public: using TError::TError; };
// A settings value of another type than the one read, or a store that cannot be written.
class ERegistryError : public TError { public: using TError::TError; };
// Text that code page 932 cannot represent, or that is too long once encoded.
class EEncodingError : public TError { public: using TError::TError; };
// A general error with a fixed text ("theString is too long." and friends).
class EGeneralError : public TError { public: using TError::TError; };

// The text of any exception: text() of ours, what() of others.
QString errorText(const std::exception& e);

// The fixed texts, in one place so tests and callers agree on them.
namespace msg {
QString cannotCreate(const QString& file);
// The same with what happened, as fileReason words it.
QString cannotCreate(const QString& file, const QString& reason);
// What went wrong with a file, in the user's words: from the system's error number where it
// gave one, else from what the path is ("フォルダです", "保存先のフォルダがありません", ...). Never
// an empty or "unknown" text.
QString fileReason(const QString& path, int errorNumber);
// A file name that exists but is not a regular file (a folder, a device, a pipe, a socket).
QString notRegularFile(const QString& path);
QString cannotOpen(const QString& file);
QString readError();
QString writeError();
QString writeError(const QString& reason);
// A write into file that failed, with what happened (fileReason): every write error names its file.
QString writeError(const QString& file, const QString& reason);
QString rangeError();
QString intOverflow();
QString invalidGraphic(const QString& file);
// A picture whose size is above the pixel limit, refused before its pixels are allocated.
QString pictureTooLarge(const QString& file, qint64 width, qint64 height);
// A picture that could not be given memory.
QString pictureOutOfMemory(const QString& file);
// A metafile whose drawing would take more work than one picture may cost.
QString pictureTooComplex(const QString& file);
// A scene whose pictures, masks and background pass the limit of decoded pixels.
QString sceneTooLarge(const QString& scene, qint64 limitPixels);
// A scene that has as many characters as a scene may hold, asked for one more.
QString tooManyCharactors(int limit);
// A scene file holding more characters than a scene may hold.
QString sceneTooManyCharactors(const QString& scene, int limit);
} // namespace msg

} // namespace tova

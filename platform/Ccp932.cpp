#include "Ccp932.h"
#include "Ctranslation.h"

#include "Cerrors.h"

#include <QStringDecoder>
#include <QStringEncoder>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tova {
namespace {

// The code page's tables: ICU's windows-31j through Qt, or on Windows (where Qt is built without
// ICU) the system's own code page 932. False when a character has no code.
#ifdef _WIN32
bool encode932(const QString& text, QByteArray* out)
{
    if (text.isEmpty())
        return true;
    const auto* src = reinterpret_cast<const wchar_t*>(text.utf16());
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, src, int(text.size()), nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return false;
    if (out) {
        out->resize(n);
        WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, src, int(text.size()), out->data(), n, nullptr, nullptr);
    }
    return true;
}

QString decode932(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    const int n = MultiByteToWideChar(932, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    QString out(n, Qt::Uninitialized);
    MultiByteToWideChar(932, 0, bytes.constData(), int(bytes.size()), reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}
#else
bool encode932(const QString& text, QByteArray* out)
{
    QStringEncoder enc("windows-31j");
    if (!enc.isValid())
        throw EEncodingError(translate("tova::Errors", "文字コード cp932 が使えません"), QStringLiteral("no windows-31j codec (ICU)"));
    QByteArray bytes = enc.encode(text);
    if (enc.hasError())
        return false;
    if (out)
        *out = std::move(bytes);
    return true;
}

QString decode932(const QByteArray& bytes)
{
    QStringDecoder dec("windows-31j");
    if (!dec.isValid())
        return QString::fromLatin1(bytes);
    return dec.decode(bytes);
}
#endif

// Windows' code page 932 maps these code points where JIS tables use their neighbours.
QString windowsForms(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        switch (c.unicode()) {
        case 0x301C: c = QChar(0xFF5E); break; // 〜 WAVE DASH -> ～ FULLWIDTH TILDE
        case 0x2016: c = QChar(0x2225); break; // ‖ -> ∥
        case 0x2212: c = QChar(0xFF0D); break; // − MINUS SIGN -> －
        case 0x00A2: c = QChar(0xFFE0); break; // ¢
        case 0x00A3: c = QChar(0xFFE1); break; // £
        case 0x00AC: c = QChar(0xFFE2); break; // ¬
        case 0x00A5: c = QChar(u'\\'); break;  // ¥ is how Japanese Windows shows the backslash
        case 0x203E: c = QChar(u'~'); break;   // ‾ OVERLINE, the JIS-Roman tilde
        default: break;
        }
    }
    return out;
}

QString firstUnencodable(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
        const QString one = pair ? text.mid(i, 2) : text.mid(i, 1);
        if (!encode932(one, nullptr))
            return one;
        if (pair)
            ++i;
    }
    return {};
}

} // namespace

QByteArray toCp932(const QString& text)
{
    const QString mapped = windowsForms(text);
    QByteArray out;
    if (!encode932(mapped, &out)) {
        const QString bad = firstUnencodable(mapped);
        throw EEncodingError(translate("tova::Errors", "文字「%1」は保存できません（シフトJISで表せない文字です）").arg(bad));
    }
    return out;
}

QString fromCp932(const QByteArray& bytes)
{
    return decode932(bytes);
}

} // namespace tova

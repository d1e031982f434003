#include "Ccp932.h"
#include "Ctranslation.h"

#include "Cerrors.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace tova {
namespace {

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
        QStringEncoder enc("windows-31j");
        (void)enc.encode(one);
        if (enc.hasError() || !enc.isValid())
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
    QStringEncoder enc("windows-31j");
    if (!enc.isValid())
        throw EEncodingError(translate("tova::Errors", "文字コード cp932 が使えません"), QStringLiteral("no windows-31j codec (ICU)"));
    QByteArray out = enc.encode(mapped);
    if (enc.hasError()) {
        const QString bad = firstUnencodable(mapped);
        throw EEncodingError(translate("tova::Errors", "文字「%1」は保存できません（シフトJISで表せない文字です）").arg(bad));
    }
    return out;
}

QString fromCp932(const QByteArray& bytes)
{
    QStringDecoder dec("windows-31j");
    if (!dec.isValid())
        return QString::fromLatin1(bytes);
    return dec.decode(bytes);
}

} // namespace tova

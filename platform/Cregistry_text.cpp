/*
 * Reads and writes the text form of the registry: a magic first line, then for each key a
 * bracketed quoted path followed by lines of the form "name" = type argument. TRegStore keeps the
 * keys in a map keyed by the case-folded path, TRegKey keeps its values in a list, and create,
 * find and remove keep the rule that every ancestor of a stored key is stored too, down to the
 * root with the empty path. Parsing is lenient: a line it cannot use is skipped and only marks the
 * store damaged, so the rest still loads. fitsRegistryLine and the parser apply the same line
 * limit, so everything written can be read back.
 */
#include "Cregistry_text.h"

#include "Cerrors.h"

#include <QHash>
#include <QStringList>
#include <QtEndian>

#include <cctype>
#include <cstring>

namespace tova {
namespace {

using namespace regtext;

// After trimming, the first line must equal this exactly; otherwise nothing else in the text is
// read.
constexpr QLatin1StringView kMagic("TovadraRegistry 1");

QString fold(const QString& s) { return s.toCaseFolded(); }

// The path's parts, empty ones dropped ("a\\\\b\\" is "a\\b").
QStringList pathParts(const QString& path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool withinBounds(const QStringList& parts)
{
    // Depth counts path parts and length counts UTF-8 bytes, so a three-part path "A\\B\\C" has
    // depth 3 and length 5.
    return parts.size() <= kMaxKeyDepth && parts.join(QLatin1Char('\\')).toUtf8().size() <= kMaxKeyPathLength;
}

// Escapes byte by byte over the UTF-8 form; bytes of 0x80 and above pass through unchanged, so
// multibyte characters stay whole, while a raw byte 0x01 grows to the four bytes \x01.
void appendQuoted(QByteArray& out, const QString& s)
{
    out += '"';
    for (const char c : s.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7f)
                out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

// Reads a quoted string at pos; false when there is none or it is malformed.
bool readQuoted(const QByteArray& line, qsizetype& pos, QByteArray& bytes)
{
    bytes.clear();
    // On success pos ends just past the closing quote, which callers use to check what follows the
    // string.
    if (pos >= line.size() || line[pos] != '"')
        return false;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        // A backslash as the last byte of the line leaves the escape unfinished.
        if (++pos >= line.size())
            return false;
        switch (line[pos]) {
        case '\\': bytes += '\\'; break;
        case '"': bytes += '"'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'x': {
            // Both hex digits must lie inside the line, so "\x41" yields the byte 'A'.
            if (pos + 2 >= line.size())
                return false;
            bool ok = false;
            const int v = line.mid(pos + 1, 2).toInt(&ok, 16);
            if (!ok)
                return false;
            bytes += static_cast<char>(v);
            // Steps over the two digits; the loop's own increment then moves past the second one.
            pos += 2;
            break;
        }
        default: return false;
        }
    }
    // The line ended before any closing quote.
    return false;
}

bool parseValue(const QByteArray& line, TRegValue& v)
{
    qsizetype pos = 0;
    QByteArray name;
    if (!readQuoted(line, pos, name))
        return false;
    v.name = QString::fromUtf8(name);
    const QByteArray rest = line.mid(pos).trimmed();
    if (!rest.startsWith('='))
        return false;
    const QByteArray body = rest.mid(1).trimmed();
    // The type word runs up to the first space and the trimmed rest is its argument.
    const qsizetype sp = body.indexOf(' ');
    const QByteArray type = sp < 0 ? body : body.left(sp);
    const QByteArray arg = sp < 0 ? QByteArray() : body.mid(sp + 1).trimmed();
    if (type == "dword") {
        bool ok = false;
        // Base 0 accepts the 0x-prefixed form valueLine writes, and a number over 32 bits fails.
        const quint32 u = arg.toUInt(&ok, 0);
        if (!ok)
            return false;
        const quint32 le = qToLittleEndian(u);
        v.type = TRegDataType::rdInteger;
        v.data = QByteArray(reinterpret_cast<const char*>(&le), 4);
        return true;
    }
    if (type == "sz") {
        qsizetype p = 0;
        QByteArray text;
        // The argument must be one quoted string with nothing after it.
        if (!readQuoted(arg, p, text) || p != arg.size())
            return false;
        v.type = TRegDataType::rdString;
        v.data = text;
        return true;
    }
    if (type == "binary") {
        // An even count of hex digits is required; an empty argument gives an empty binary value.
        if (arg.size() % 2 != 0)
            return false;
        for (const char c : arg)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
        v.type = TRegDataType::rdBinary;
        v.data = QByteArray::fromHex(arg);
        return true;
    }
    return false;
}

} // namespace

TRegValue* TRegKey::find(const QString& name)
{
    // A linear search that compares names without regard to case, so the first match in list order
    // wins.
    for (TRegValue& v : values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

TRegKey* TRegStore::find(const QString& path)
{
    // Looks up the folded path exactly as given, so a caller must pass it already joined without
    // empty parts, as create stores it.
    auto it = keys.find(fold(path));
    return it == keys.end() ? nullptr : &*it;
}

bool TRegStore::create(const QString& path)
{
    const QStringList parts = pathParts(path);
    if (!withinBounds(parts))
        throw ERegistryError(msg::regSetDataFailed(path), QStringLiteral("key too deep or too long"));
    bool added = false;
    QString sub;
    // Starting at -1 inserts the root first; for "A\\B" the keys "", "A" and "A\\B" are added in
    // that order, and any added before a limit throw remain.
    for (qsizetype i = -1; i < parts.size(); ++i) {
        if (i >= 0)
            sub = i == 0 ? parts[0] : sub + QLatin1Char('\\') + parts[i];
        if (!keys.contains(fold(sub))) {
            if (keys.size() >= kMaxKeys)
                throw ERegistryError(msg::regSetDataFailed(path), QStringLiteral("too many keys"));
            // The spelling of the first create is kept; a later create that differs only in case
            // adds nothing.
            keys.insert(fold(sub), TRegKey {sub, {}});
            added = true;
        }
    }
    return added;
}

bool TRegStore::remove(const QString& path)
{
    const QString f = fold(path);
    if (!keys.contains(f))
        return false;
    // The empty path is the root, so removing it clears every key.
    if (f.isEmpty()) {
        keys.clear();
        return true;
    }
    // The trailing backslash stops a removal of "a" from also taking the sibling "ab".
    const QString prefix = f + QLatin1Char('\\');
    for (auto it = keys.begin(); it != keys.end();) {
        if (it.key() == f || it.key().startsWith(prefix))
            it = keys.erase(it);
        else
            ++it;
    }
    return true;
}

namespace {

// An integer value is expected to hold at least four bytes; 1 is written as dword 0x00000001. Any
// type other than integer or string is written as binary.
QByteArray valueLine(const TRegValue& v)
{
    QByteArray out;
    appendQuoted(out, v.name);
    switch (v.type) {
    case TRegDataType::rdInteger: {
        quint32 u = 0;
        std::memcpy(&u, v.data.constData(), 4);
        u = qFromLittleEndian(u);
        out += " = dword 0x" + QByteArray::number(u, 16).rightJustified(8, '0');
        break;
    }
    case TRegDataType::rdString:
        out += " = sz ";
        appendQuoted(out, QString::fromUtf8(v.data));
        break;
    default:
        out += " = binary " + v.data.toHex();
        break;
    }
    return out;
}

} // namespace

bool fitsRegistryLine(const TRegValue& v)
{
    // Measures the line without its newline, the same length the parser compares against the
    // limit.
    return valueLine(v).size() <= kMaxLineLength;
}

QByteArray writeRegistryText(const TRegStore& store)
{
    // Each key gets its own header even when it holds no values, so empty keys survive a round
    // trip.
    QByteArray out = QByteArray(kMagic.data(), kMagic.size()) + '\n';
    for (const TRegKey& key : store.keys) {
        out += '[';
        appendQuoted(out, key.path);
        out += "]\n";
        for (const TRegValue& v : key.values)
            out += valueLine(v) + '\n';
    }
    return out;
}

TRegStore parseRegistryText(const QByteArray& text)
{
    TRegStore store;
    if (text.size() > kMaxFileSize) {
        store.damaged = true;
        return store;
    }
    const qsizetype firstEnd = text.indexOf('\n');
    const QByteArray first = text.left(firstEnd < 0 ? text.size() : firstEnd).trimmed();
    if (first != QByteArray(kMagic.data(), kMagic.size())) {
        // Empty text is not damaged, but its store holds no keys at all, not even the root a
        // parsed file always has.
        store.damaged = !text.isEmpty();
        return store;
    }
    // The root exists even in a file that has only the magic line.
    store.create(QString());
    TRegKey* key = nullptr;
    // Value names of the current key already seen, case-folded: a repeated name replaces the
    // earlier value without a linear search per line.
    QHash<QString, qsizetype> seen;
    qsizetype start = firstEnd < 0 ? text.size() : firstEnd + 1;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const qsizetype length = end - start;
        // An over-long line is neither copied nor trimmed; start still moves past it.
        const QByteArray line = length > kMaxLineLength ? QByteArray() : text.mid(start, length).trimmed();
        start = end + 1;
        if (length > kMaxLineLength) {
            store.damaged = true;
            continue;
        }
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // A value line starts with a quote, so it can never be taken for a header.
        if (line.startsWith('[') && line.endsWith(']')) {
            qsizetype pos = 1;
            QByteArray path;
            key = nullptr; // values up to the next good key have no home
            seen.clear();
            // The quoted path must end right before the closing bracket.
            if (!readQuoted(line, pos, path) || pos != line.size() - 1) {
                store.damaged = true;
                continue;
            }
            // The path is normalised, so "\\A\\\\B" is stored and found as "A\\B".
            const QStringList parts = pathParts(QString::fromUtf8(path));
            const QString p = parts.join(QLatin1Char('\\'));
            try {
                store.create(p);
            } catch (const ERegistryError&) {
                store.damaged = true;
                continue;
            }
            key = store.find(p);
            // The same key may appear under more than one header, so its existing values are
            // indexed again and later lines merge into it.
            for (qsizetype i = 0; i < key->values.size(); ++i)
                seen.insert(fold(key->values[i].name), i);
            continue;
        }
        TRegValue v;
        // A value whose written form would not fit a line (raw control bytes grow into escapes)
        // would not read back: it is left out like any other unreadable line.
        if (!key || !parseValue(line, v) || !fitsRegistryLine(v)) {
            store.damaged = true;
            continue;
        }
        const QString folded = fold(v.name);
        if (const auto it = seen.constFind(folded); it != seen.constEnd()) {
            // A repeated name keeps its earlier position but takes the later data.
            key->values[*it] = v;
        } else if (key->values.size() >= kMaxValuesPerKey) {
            store.damaged = true;
        } else {
            seen.insert(folded, key->values.size());
            key->values.append(v);
        }
    }
    return store;
}

} // namespace tova

#pragma once
// Small helpers the tests share.
#include "Cmessagehook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>
#include <stdexcept>

namespace tovatest {

inline QString fixture(const QString& relative)
{
    return QStringLiteral(TOVA_FIXTURES "/") + relative;
}

// The whole content of a file; throws when it cannot be read, so no test passes on a missing file.
inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// Writes bytes to a file (created or replaced, its folder made as needed) and returns its path;
// throws when it cannot.
inline QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

// Bytes written as hex pairs, spaces allowed: hex("00 00 00 83").
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Writes a picture file in a folder and returns its path.
inline QString writeImage(const QString& dir, const QString& name, const QImage& image, const char* format = "BMP")
{
    const QString path = dir + u'/' + name;
    if (!image.save(path, format))
        throw std::runtime_error("cannot write test picture");
    return path;
}

// Polls until ready() holds; false after timeoutMs (a bound against hanging, not a speed check).
// End-to-end tests wait for something they can observe this way, never for a fixed time.
inline bool eventually(const std::function<bool()>& ready, int timeoutMs = 30000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (ready())
            return true;
        QThread::msleep(50);
    }
    return ready();
}

// Collects what the model shows through the message hook while it lives.
class MessageCollector {
public:
    MessageCollector() : m_guard([this](const QString& t) { messages << t; }) {}
    QStringList messages;

private:
    tova::TMessageHookGuard m_guard;
};

} // namespace tovatest

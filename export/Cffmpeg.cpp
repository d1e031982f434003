#include "Cffmpeg.h"
#include "Ctranslation.h"

#include <QDir>
#include <QLoggingCategory>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tova::video {

namespace {

Q_LOGGING_CATEGORY(lcVideo, "tova.video", QtWarningMsg)

// FFmpeg reports its encoders' statistics on stderr; the export says what went wrong itself,
// so those reports go to a logging category that is quiet unless asked for.
void ffmpegLog(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING || !lcVideo().isInfoEnabled())
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    qCInfo(lcVideo, "ffmpeg: %s", text);
}

QString ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// The sonames of the libraries built against.
#define TOVA_SONAME_avutil "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR)
#define TOVA_SONAME_swresample "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR)
#define TOVA_SONAME_swscale "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)
#define TOVA_SONAME_avcodec "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)
#define TOVA_SONAME_avformat "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)
#define TOVA_SONAME_avfilter "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR)

// Finds functions, opening each library by soname when its first function is asked for (RTLD_LOCAL:
// their names stay out of the program's; never closed). The tables list each library after those
// it needs, so the first failure, the one kept, names the library that is missing or lacks a function.
class TLibraryLoader {
public:
    template <class F>
    void find(const char* soname, F& function, const char* name)
    {
        if (!m_failed.isEmpty())
            return;
        if (!m_soname || std::strcmp(m_soname, soname) != 0) {
            m_soname = soname;
            m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
            if (!m_handle) {
                fail(QString::fromLocal8Bit(dlerror()));
                return;
            }
        }
        function = reinterpret_cast<F>(dlsym(m_handle, name));
        if (!function)
            fail(QStringLiteral("no function %1").arg(QLatin1String(name)));
    }

    bool ok() const { return m_failed.isEmpty(); }

    // Raises the failure, if any.
    void check() const
    {
        if (!ok())
            throw TError(translate("tova::VideoExport", "動画の書き出しに使うライブラリ %1 を読み込めません。").arg(m_failed), m_detail);
    }

private:
    void fail(const QString& detail)
    {
        m_failed = QString::fromLatin1(m_soname);
        m_detail = detail;
    }

    const char* m_soname = nullptr;
    void* m_handle = nullptr;
    QString m_failed; // the soname of the library that failed; empty while all went well
    QString m_detail;
};

#define TOVA_FFMPEG_FIND(library, function) loader.find(TOVA_SONAME_##library, table.function, #function);

template <class Table>
struct TLoaded {
    Table table;
    TLibraryLoader loader;

    const Table& get() const
    {
        loader.check();
        return table;
    }
};

} // namespace

const TFfmpeg& ffmpeg()
{
    static const TLoaded<TFfmpeg> loaded = [] {
        TLoaded<TFfmpeg> r;
        TLibraryLoader& loader = r.loader;
        TFfmpeg& table = r.table;
        TOVA_FFMPEG_FUNCTIONS(TOVA_FFMPEG_FIND)
        if (loader.ok())
            table.av_log_set_callback(ffmpegLog);
        return r;
    }();
    return loaded.get();
}

const TAvfilter& avfilter()
{
    ffmpeg(); // the libraries libavfilter needs first
    static const TLoaded<TAvfilter> loaded = [] {
        TLoaded<TAvfilter> r;
        TLibraryLoader& loader = r.loader;
        TAvfilter& table = r.table;
        TOVA_AVFILTER_FUNCTIONS(TOVA_FFMPEG_FIND)
        return r;
    }();
    return loaded.get();
}

QString cannotWrite(const QString& file)
{
    return translate("tova::VideoExport", "動画ファイル %1 を書き込めません。").arg(QDir::toNativeSeparators(file));
}

QString cannotEncode()
{
    return translate("tova::VideoExport", "動画を作れませんでした。");
}

int check(int code, const QString& message, const char* what)
{
    if (code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT) || code == AVERROR(EFBIG))
        // The sentence's end is the language's own (a reason in English ends with a full stop).
        throw TError(translate("tova::VideoExport", "%1%2。").arg(message, msg::fileReason(QString(), AVUNERROR(code))),
                     QStringLiteral("%1: %2").arg(QLatin1String(what), ffmpegError(code)));
    if (code < 0)
        throw TError(message, QStringLiteral("%1: %2").arg(QLatin1String(what), ffmpegError(code)));
    return code;
}

} // namespace tova::video

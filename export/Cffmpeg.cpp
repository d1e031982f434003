#include "Cffmpeg.h"
#include "Ctranslation.h"

#include <QDir>
#include <QLoggingCategory>

#include <cstdarg>
#include <cstdio>
#include <mutex>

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
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

} // namespace

void quietFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegLog); });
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
        throw TError(message + msg::fileReason(QString(), AVUNERROR(code)) + u'。',
                     QStringLiteral("%1: %2").arg(QLatin1String(what), ffmpegError(code)));
    if (code < 0)
        throw TError(message, QStringLiteral("%1: %2").arg(QLatin1String(what), ffmpegError(code)));
    return code;
}

} // namespace tova::video

// The MIDI player on Windows: the system's MIDI sequencer (MCI, winmm) plays the file on the
// default MIDI output. A worker thread owns the MCI device and a message-only window for its
// "played to the end" notices, which start the song again when it loops. Without a MIDI device
// the song plays silently, said once per process. No SoundFont and no offline rendering here.
#include "Cmidiplayer.h"

#include "Cerrors.h"
#include "Ctranslation.h"
#include "Cunavailable.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace tova {
namespace {

Q_LOGGING_CATEGORY(lcMidi, "tova.midi", QtWarningMsg)

// Songs are a few kilobytes; a file far larger than any song is refused before it is read.
constexpr qint64 kMaxMidiSize = 16 * 1024 * 1024;
constexpr UINT kStopMessage = WM_APP + 1;

QString notPlayable(const QString& file)
{
    return translate("tova::Errors", "ファイル %1 は再生できるMIDIファイルではありません").arg(file);
}

// The header of a Standard MIDI File; the sequencer refuses what it cannot play beyond that.
void checkMidi(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(msg::cannotOpen(file), f.errorString());
    if (f.size() > kMaxMidiSize)
        throw TError(notPlayable(file), QStringLiteral("too large"));
    const QByteArray head = f.read(14);
    if (head.size() < 14 || std::memcmp(head.constData(), "MThd", 4) != 0)
        throw TError(notPlayable(file));
}

QString mciText(MCIERROR e)
{
    wchar_t text[256] = {};
    if (!mciGetErrorStringW(e, text, DWORD(std::size(text))))
        return QString::number(e);
    return QString::fromWCharArray(text);
}

void sayNoDeviceOnce(const QString& reason)
{
    static std::once_flag once;
    std::call_once(once, [&] { qCWarning(lcMidi, "MIDI: no MIDI output, the music is silent (%s)", qUtf8Printable(reason)); });
}

LRESULT CALLBACK notifyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

struct MidiWorker {
    std::thread worker;
    std::atomic<DWORD> threadId{0};
    std::atomic<bool> ready{false};
    std::atomic<bool> audio{false};
    std::atomic<bool> ended{false};
    bool playing = false;
    bool loop = false;
    MCIDEVICEID device = 0;

    void stop()
    {
        if (worker.joinable()) {
            while (!PostThreadMessageW(threadId, kStopMessage, 0, 0))
                Sleep(1);
            worker.join();
        }
        threadId = 0;
        ready = false;
        audio = false;
        playing = false;
    }

    bool playFromStart(HWND notify)
    {
        MCI_PLAY_PARMS play{};
        play.dwCallback = DWORD_PTR(notify);
        play.dwFrom = 0;
        return mciSendCommandW(device, MCI_PLAY, MCI_NOTIFY | MCI_FROM, DWORD_PTR(&play)) == 0;
    }

    void run(const std::wstring& file)
    {
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // makes the thread's queue
        threadId = GetCurrentThreadId();
        WNDCLASSW wc{};
        wc.lpfnWndProc = notifyProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TovaMidiNotify";
        RegisterClassW(&wc); // fails harmlessly when another player registered it
        const HWND notify = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(notify, GWLP_USERDATA, LONG_PTR(static_cast<MidiWorker*>(this)));

        MCI_OPEN_PARMSW open{};
        open.lpstrDeviceType = L"sequencer";
        open.lpstrElementName = file.c_str();
        // The sequencer may accept a song with no MIDI output to play it on.
        const MCIERROR e = midiOutGetNumDevs() == 0
            ? MCIERROR(MCIERR_SEQ_NOMIDIPRESENT)
            : mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT, DWORD_PTR(&open));
        if (e == 0) {
            device = open.wDeviceID;
            audio = playFromStart(notify);
            if (!audio)
                sayNoDeviceOnce(QStringLiteral("play failed"));
        } else {
            sayNoDeviceOnce(mciText(e));
        }
        ready = true;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.hwnd == nullptr && msg.message == kStopMessage)
                break;
            DispatchMessageW(&msg);
        }
        if (device) {
            mciSendCommandW(device, MCI_STOP, MCI_WAIT, 0);
            mciSendCommandW(device, MCI_CLOSE, MCI_WAIT, 0);
            device = 0;
        }
        DestroyWindow(notify);
    }

    // The song reached its end: again from the start when it loops.
    void finished(HWND notify)
    {
        if (loop && device && playFromStart(notify))
            return;
        ended = true;
    }
};

LRESULT CALLBACK notifyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == MM_MCINOTIFY && wParam == MCI_NOTIFY_SUCCESSFUL) {
        if (auto* d = reinterpret_cast<MidiWorker*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            d->finished(hwnd);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

struct TMidiPlayer::Impl : MidiWorker {};

TMidiPlayer::TMidiPlayer() : d(std::make_unique<Impl>()) {}

TMidiPlayer::~TMidiPlayer() { d->stop(); }

void TMidiPlayer::play(const QString& file, bool loop)
{
    d->stop();
    checkMidi(file);
    d->loop = loop;
    d->ended = false;
    d->playing = true;
    const std::wstring path = QDir::toNativeSeparators(file).toStdWString();
    d->worker = std::thread([this, path] { d->run(path); });
    // Wait for the device's answer, so hasAudio() tells at once whether anything is heard.
    while (!d->ready)
        Sleep(1);
}

void TMidiPlayer::stop() { d->stop(); }

bool TMidiPlayer::isPlaying() const
{
    // Without a device nothing moves the song on: it counts as playing until stopped.
    return d->playing && !d->ended;
}

bool TMidiPlayer::hasAudio() const { return d->audio; }

void TMidiPlayer::renderToWav(const QString&, const QString&, double)
{
    throwUnavailable("MIDI rendering");
}

QString TMidiPlayer::soundFontPath()
{
    return QString();
}

struct TMidiRenderer::Impl {};

TMidiRenderer::TMidiRenderer(const QString&, int, bool)
{
    throwUnavailable("MIDI rendering");
}

TMidiRenderer::~TMidiRenderer() = default;

void TMidiRenderer::render(qint16*, int) {}

} // namespace tova

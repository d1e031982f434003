#pragma once
// Small helpers the Windows sources of the platform seams share (included only by *_win.cpp).
#include <QDir>
#include <QString>

#include <string>

#include <windows.h>

namespace tova::win {

// A path as the wide-character API takes it, with backslashes.
inline std::wstring native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// The system's text for GetLastError(), or its number when there is none.
inline QString lastError()
{
    wchar_t* text = nullptr;
    const DWORD code = GetLastError();
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString s = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    LocalFree(text);
    return s;
}

} // namespace tova::win

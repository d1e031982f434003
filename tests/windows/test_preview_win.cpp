// The settings dialog's preview on Windows ("/p HWND"): the runtime draws into a child window of
// the window it is given, follows its size and ends with it.
#include "Cerrors.h"
#include "Chostwindow.h"

#include <gtest/gtest.h>

#include <QTest>

#include <windows.h>

using namespace tova;

TEST(Preview, DrawsAsAChildOfTheGivenWindowAndEndsWithIt)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TestSettingsPreview";
    RegisterClassW(&wc);
    const HWND parent = CreateWindowExW(0, wc.lpszClassName, L"preview", WS_OVERLAPPEDWINDOW, 0, 0, 200, 160, nullptr,
                                        nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(parent);
    RECT client{};
    GetClientRect(parent, &client);

    auto host = THostWindow::open(QStringLiteral("wintest-none"), static_cast<unsigned long>(reinterpret_cast<quintptr>(parent)));
    bool finished = false;
    QObject::connect(host.get(), &THostWindow::finished, [&] { finished = true; });
    host->start();
    const HWND child = FindWindowExW(parent, nullptr, L"TovaPreview", nullptr);
    ASSERT_TRUE(child);
    EXPECT_EQ(GetParent(child), parent);
    RECT r{};
    GetClientRect(child, &r);
    EXPECT_EQ(r.right - r.left, client.right - client.left);
    EXPECT_EQ(r.bottom - r.top, client.bottom - client.top);

    // The settings dialog makes the window larger: the child follows.
    SetWindowPos(parent, nullptr, 0, 0, 300, 240, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(parent, &client);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        GetClientRect(child, &r);
        return r.right == client.right && r.bottom == client.bottom;
    }, 5000));

    DestroyWindow(parent);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    host->stop();
}

TEST(Preview, AMissingWindowIsRefused)
{
    EXPECT_THROW(THostWindow::open(QStringLiteral("wintest-none"), 0), TError);
    EXPECT_THROW(THostWindow::open(QStringLiteral("wintest-none"), 0x7ffffff0ul), TError);
}

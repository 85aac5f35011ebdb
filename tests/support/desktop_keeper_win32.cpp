// Holds Wine's desktop while its standard input stays open. Wine starts its
// desktop process with the first program that needs a window, hands it that
// program's standard handles, and ends it a second after the last such
// program: started by a test, it would keep the test's output open after the
// test ended. Started before the tests with output to nowhere, this program
// is the one that brings the desktop up, and it stays one of its users with
// a window of its own until the caller closes its input.
#include <windows.h>

#include <cstdio>

namespace {

DWORD WINAPI WaitForEndOfInput(LPVOID mainThread) {
    char byte;
    DWORD read = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, &byte, 1, &read, nullptr) && read > 0) {
    }
    PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(mainThread)), WM_QUIT, 0, 0);
    return 0;
}

} // namespace

int main() {
    WNDCLASSW kind{};
    kind.lpfnWndProc = DefWindowProcW;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"TavuDesktopKeeper";
    // A message-only window: without a display Wine makes no other kind, and
    // this one too joins the desktop.
    HWND window = RegisterClassW(&kind)
                      ? CreateWindowExW(0, kind.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, kind.hInstance, nullptr)
                      : nullptr;
    if (!window) return 1;
    HANDLE reader = CreateThread(
        nullptr, 0, WaitForEndOfInput,
        reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(GetCurrentThreadId())), 0, nullptr);
    if (!reader) return 1;
    // The caller waits for this line before it starts the tests.
    std::puts("ready");
    std::fflush(stdout);
    MSG message;
    // Messages are answered meanwhile, so that no sender waits on this window.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    DestroyWindow(window);
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
    return 0;
}

// quelvor-gui-host on Windows: a top-level popup window whose client area is
// the editor's parent, SendInput for the pointer and keys, the window's
// messages pumped between timer ticks, and grabs from the screen.
#include <windows.h>
#include <tlhelp32.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "session.h"

namespace qgui {

namespace {

constexpr const wchar_t* k_top_class = L"QuelvorGuiHostTop";

LRESULT CALLBACK top_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_ERASEBKGND) return 1;  // the editor covers the whole client area
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void send(INPUT* in, UINT count) { SendInput(count, in, sizeof(INPUT)); }

// The virtual key decides which key it is, since the scan code flag is not set. The scan code is
// filled in as well for programs that read it from the key message.
void send_key(WORD vk, bool down) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    send(&in, 1);
}

// The keys a script names, by their X keysym names so that scripts read alike.
WORD virtual_key(const std::string& name) {
    static const struct {
        const char* name;
        WORD vk;
    } table[] = {{"Return", VK_RETURN}, {"Tab", VK_TAB},       {"Escape", VK_ESCAPE}, {"BackSpace", VK_BACK},
                 {"Delete", VK_DELETE}, {"Left", VK_LEFT},     {"Right", VK_RIGHT},   {"Up", VK_UP},
                 {"Down", VK_DOWN},     {"Home", VK_HOME},     {"End", VK_END},       {"space", VK_SPACE},
                 {"Shift_L", VK_SHIFT}, {"Control_L", VK_CONTROL}};
    for (const auto& k : table)
        if (name == k.name) return k.vk;
    // For letters and digits the virtual key code equals the upper-case ASCII code, so "a" and "A"
    // both give 0x41 and neither presses Shift. The cast to unsigned char is needed because the
    // character functions are undefined for negative values.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return static_cast<WORD>(std::toupper(static_cast<unsigned char>(name[0])));
    // Zero is no virtual key, so it can stand for an unknown name.
    return 0;
}

// Owns one top-level window, made by the first successful top_window and kept until the
// destructor; move, resize_top and grab work on it and need that call first. Pointer and key input
// goes into the system's input stream and not to this window, so it reaches the editor only while
// the window is in front and under the pointer.
class Win32Desk final : public Desk {
public:
    ~Win32Desk() override {
        if (top_ != nullptr) DestroyWindow(top_);
        // Dispatches what is still queued for the thread after the window has gone.
        pump();
    }

    const char* api() const override { return CLAP_WINDOW_API_WIN32; }

    bool top_window(std::uint32_t w, std::uint32_t h, clap_window_t& window) override {
        // The first call makes the window, and later calls only resize it, so the handle given to
        // the editor stays the same.
        if (top_ == nullptr) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = top_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
            wc.lpszClassName = k_top_class;
            RegisterClassExW(&wc);
            // A popup at the screen's corner: its client area is the whole window.
            top_ = CreateWindowExW(0, k_top_class, L"quelvor-gui-host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                   static_cast<int>(w), static_cast<int>(h), nullptr, nullptr, wc.hInstance, nullptr);
            if (top_ == nullptr) return false;
            // Injected keys go to the foreground window's thread, so the window asks for that
            // place before any script input.
            SetForegroundWindow(top_);
            pump();
        } else {
            resize_top(w, h);
        }
        window.win32 = top_;
        return true;
    }

    void resize_top(std::uint32_t w, std::uint32_t h) override {
        // SWP_NOMOVE and SWP_NOZORDER make the call ignore the zero position and the null window,
        // so only the size changes.
        SetWindowPos(top_, nullptr, 0, 0, static_cast<int>(w), static_cast<int>(h), SWP_NOMOVE | SWP_NOZORDER);
        pump();
    }

    void wait(Session&, int ms) override {
        // Returns when a message arrives or the time is up, whichever is first. It handles nothing
        // itself, so pump has to follow for the messages to be dispatched.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(ms), QS_ALLINPUT);
    }

    void pump() override {
        MSG m;
        // The null window means any window of this thread, so child windows made on it are served
        // too. The loop runs until the queue is empty and does not wait.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }

    void move(int x, int y) override {
        POINT p{x, y};
        ClientToScreen(top_, &p);
        // Absolute pointer positions run from 0 to 65535 over the primary screen, so the last
        // pixel, width - 1, must map to 65535. Adding half the divisor rounds to the nearest step:
        // on a screen 1920 wide, x = 100 gives (6553500 + 959) / 1919 = 3415. The lower limit of 1
        // prevents a division by zero, and long long keeps the product from overflowing.
        const int sw = std::max(GetSystemMetrics(SM_CXSCREEN) - 1, 1), sh = std::max(GetSystemMetrics(SM_CYSCREEN) - 1, 1);
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dx = static_cast<LONG>((static_cast<long long>(p.x) * 65535 + sw / 2) / sw);
        in.mi.dy = static_cast<LONG>((static_cast<long long>(p.y) * 65535 + sh / 2) / sh);
        in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        send(&in, 1);
    }

    // Press and release are separate calls, so a script can move the pointer in between and drag.
    void button(Button b, bool down) override {
        INPUT in{};
        in.type = INPUT_MOUSE;
        switch (b) {
        case Button::left: in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
        case Button::middle: in.mi.dwFlags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP; break;
        case Button::right: in.mi.dwFlags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
        }
        send(&in, 1);
    }

    void wheel(int lines) override {
        // Sends one event for each step instead of one large turn: 3 gives three events of +120,
        // -2 gives two of -120, and 0 sends nothing.
        for (int i = 0; i < std::abs(lines); ++i) {
            INPUT in{};
            in.type = INPUT_MOUSE;
            in.mi.dwFlags = MOUSEEVENTF_WHEEL;
            in.mi.mouseData = static_cast<DWORD>(lines > 0 ? WHEEL_DELTA : -WHEEL_DELTA);
            send(&in, 1);
        }
    }

    bool key(const std::string& name) override {
        const WORD vk = virtual_key(name);
        // An unknown name is refused before anything is sent, so no key is left half pressed.
        if (vk == 0) return false;
        send_key(vk, true);
        send_key(vk, false);
        return true;
    }

    bool type(char c) override {
        // Asks the current keyboard layout which key makes the character. The low byte is the
        // virtual key and bit 0x100 says that Shift is needed: on a US layout "A" gives 0x0141,
        // key 0x41 with Shift. The result is -1 when no key makes the character.
        const SHORT scan = VkKeyScanW(static_cast<WCHAR>(static_cast<unsigned char>(c)));
        if (scan == -1) return false;
        const WORD vk = static_cast<WORD>(scan & 0xff);
        const bool shift = (scan & 0x100) != 0;
        // Shift goes down before the key and up after it, so that it is held for the whole stroke
        // and not left down for the next character.
        if (shift) send_key(VK_SHIFT, true);
        send_key(vk, true);
        send_key(vk, false);
        if (shift) send_key(VK_SHIFT, false);
        return true;
    }

    // Copies from the screen and not from the window, so the picture shows what is visible there,
    // including anything that lies over the window.
    bool grab(int& width, int& height, std::vector<unsigned char>& rgb) override {
        RECT r{};
        // A client rectangle starts at 0, 0, so right and bottom are its width and height. An
        // empty one is refused before anything is allocated.
        if (!GetClientRect(top_, &r) || r.right <= 0 || r.bottom <= 0) return false;
        POINT origin{0, 0};
        ClientToScreen(top_, &origin);
        width = r.right;
        height = r.bottom;
        HDC screen = GetDC(nullptr);
        HDC mem = CreateCompatibleDC(screen);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;  // rows top down
        bi.bmiHeader.biPlanes = 1;
        // With 32 bits a row is exactly width * 4 bytes and has no padding, which lets the loop
        // below treat the picture as one run of pixels.
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        bool ok = bmp != nullptr && bits != nullptr;
        if (ok) {
            HGDIOBJ old = SelectObject(mem, bmp);
            ok = BitBlt(mem, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != FALSE;
            // GDI may batch its calls, so the copy has to be flushed before the bits are read
            // directly. The old bitmap is then selected back, because a bitmap still selected into
            // a device context cannot be deleted.
            GdiFlush();
            SelectObject(mem, old);
        }
        if (ok) {
            rgb.resize(static_cast<std::size_t>(width) * height * 3);
            const auto* src = static_cast<const unsigned char*>(bits);  // B, G, R, unused
            // Reverses the colour order and drops the fourth byte: 10, 20, 30, 0 in the bitmap
            // becomes 30, 20, 10.
            for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
                rgb[i * 3] = src[i * 4 + 2];
                rgb[i * 3 + 1] = src[i * 4 + 1];
                rgb[i * 3 + 2] = src[i * 4];
            }
        }
        // There is no return between GetDC and this point, so a failed copy releases its objects
        // here as well.
        if (bmp != nullptr) DeleteObject(bmp);
        DeleteDC(mem);
        ReleaseDC(nullptr, screen);
        return ok;
    }

    int child_windows() override {
        int n = 0;
        // Counts children at every depth, since EnumChildWindows also visits the children of
        // children. The counter travels as the callback's LPARAM, and TRUE keeps the enumeration
        // going.
        if (top_ != nullptr)
            EnumChildWindows(
                top_, [](HWND, LPARAM count) -> BOOL {
                    ++*reinterpret_cast<int*>(count);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&n));
        return n;
    }

    int thread_count() override {
        // A thread snapshot covers the whole system whatever process id is passed, hence the test
        // of the owner in the loop. A failed snapshot gives -1, which no real count can be.
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snap == INVALID_HANDLE_VALUE) return -1;
        const DWORD self = GetCurrentProcessId();
        int n = 0;
        THREADENTRY32 t{};
        // Thread32First fails unless the structure's size has been set beforehand.
        t.dwSize = sizeof t;
        for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t))
            if (t.th32OwnerProcessID == self) ++n;
        CloseHandle(snap);
        return n;
    }

private:
    HWND top_ = nullptr;
};

// The error text stays unused because nothing is opened here: the window is made later by
// top_window, which reports failure through its own result.
std::unique_ptr<Desk> make_win32_desk(std::string&) { return std::make_unique<Win32Desk>(); }

}  // namespace

}  // namespace qgui

int main(int argc, char** argv) { return qgui::run_gui_host(argc, argv, &qgui::make_win32_desk); }

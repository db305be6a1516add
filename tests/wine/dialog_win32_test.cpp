// The real program, driven end to end under Wine: this thread runs the
// application's InitInstance, a second thread finds the windows and works
// them through the Windows API as a user would (clicks, keys, the system
// menu). The driver puts a display on com1 and checks that it received the
// test prices exactly once, however many commands ran here.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/totem_app.h"
#include "app/win32/totem_dlg.h"
#include "link/link_state.h"
#include "program_path.h"
#include "res/dialog_templates.h"
#include "res/resource.h"
#include "tests/dialog_keys.h"
#include "wine_scenarios.h"

namespace totem::win32 {
namespace {

const wchar_t kMainCaption[] = L"Affichage Totem Compatible  SIRVO";
const wchar_t kAboutCaption[] = L"A propos de kolmeta";

std::wstring Wide(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

// Asked of the window itself: GetWindowText does not ask a control of
// another process.
std::wstring Text(HWND window) {
    wchar_t buffer[512] = {};
    SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

std::wstring Text(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

struct WindowSearch {
    const wchar_t* caption;
    DWORD process;
    HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND w, LPARAM search) {
    auto* s = reinterpret_cast<WindowSearch*>(search);
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (process != s->process || !IsWindowVisible(w) || Text(w) != s->caption ||
        std::wstring(cls) != L"#32770") {
        return TRUE;
    }
    s->found = w;
    return FALSE;
}

// A dialog of `process` (this one by default) with `caption`, once it shows;
// null after 20 s.
HWND WaitForWindow(const wchar_t* caption, DWORD process = GetCurrentProcessId()) {
    for (int i = 0; i < 1000; ++i) {
        WindowSearch search{caption, process};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        Sleep(20);
    }
    return nullptr;
}

bool WaitGone(HWND window) {
    for (int i = 0; i < 500 && IsWindow(window); ++i) Sleep(20);
    return !IsWindow(window);
}

void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// A key as the keyboard would bring it: through the message queue, so the
// dialog manager sees it first.
void Key(HWND window, WPARAM key) {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

// Runs the program on this thread while `drive` works its main window.
void RunProgram(const std::function<void(HWND main, DWORD uiThread)>& drive) {
    const DWORD uiThread = GetCurrentThreadId();
    std::thread user([&] {
        const HWND main = WaitForWindow(kMainCaption);
        if (main == nullptr) {
            ADD_FAILURE() << "the main window did not open";
            return;
        }
        drive(main, uiThread);
        // Whatever the test saw, the program must end.
        if (IsWindow(main)) PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(WaitGone(main));
    });
    EXPECT_FALSE(theApp.InitInstance());
    user.join();
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

// The help engine of the tests: records the request and answers as set.
std::atomic<DWORD> g_helpContext{0};
std::wstring g_helpFile;
std::atomic<BOOL> g_helpStarts{TRUE};

BOOL WINAPI RecordHelp(HWND, LPCWSTR file, UINT command, ULONG_PTR data) {
    if (command == HELP_CONTEXT) {
        g_helpFile = file;
        g_helpContext = static_cast<DWORD>(data);
    }
    return g_helpStarts;
}

class Program : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        theApp.Attach(GetModuleHandleW(nullptr));
        theApp.m_winHelp = RecordHelp;
    }
};

TEST_F(Program, SendsTheTestPricesAndShowsOk) {
    RunProgram([](HWND main, DWORD uiThread) {
        // As it opens: com1, the test prices, nothing sent yet.
        EXPECT_EQ(Text(main, IDC_EDIT_PORT), L"com1");
        EXPECT_EQ(Text(main, IDC_EDIT_SP98), L"1,111");
        EXPECT_EQ(Text(main, IDC_EDIT_SP95), L"2,222");
        EXPECT_EQ(Text(main, IDC_EDIT_SUPER), L"3,333");
        EXPECT_EQ(Text(main, IDC_EDIT_GO), L"4,444");
        EXPECT_EQ(Text(main, IDC_EDIT_GPL), L"5,555");
        EXPECT_EQ(Text(main, IDC_EDIT_GO_FROID), L"6,666");
        EXPECT_EQ(Text(main, IDC_EDIT_TRAME), L"");
        EXPECT_EQ(Text(main, IDC_EDIT_STATUS), L"--");
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        ASSERT_TRUE(GetGUIThreadInfo(uiThread, &gui));
        EXPECT_EQ(gui.hwndFocus, GetDlgItem(main, IDC_BTN_CHANGE_COM));

        Click(main, IDC_BTN_AFFICHAGE);
        EXPECT_EQ(Text(main, IDC_EDIT_TRAME), Wide(wine::kTestPayload));
        EXPECT_EQ(Text(main, IDC_EDIT_STATUS), L"OK");
        EXPECT_EQ(Text(main, IDC_EDIT_SP98), L"1,111");

        // Enter in a price box ends the program; it sends nothing.
        SetWindowTextW(GetDlgItem(main, IDC_EDIT_SP98), L"9,999");
        Key(GetDlgItem(main, IDC_EDIT_SP98), VK_RETURN);
        EXPECT_TRUE(WaitGone(main));
    });
}

TEST_F(Program, RefusesPricesTheLineCannotCarry) {
    RunProgram([](HWND main, DWORD) {
        // No Windows-1252 byte for omega: the price cannot go out as typed.
        // TRAME shows where it was; the box keeps what was typed.
        const HWND sp98 = GetDlgItem(main, IDC_EDIT_SP98);
        SetWindowTextW(sp98, L"1,1\u03A91");
        Click(main, IDC_BTN_AFFICHAGE);
        EXPECT_EQ(Text(main, IDC_EDIT_STATUS), L"ko");
        EXPECT_EQ(Text(main, IDC_EDIT_TRAME), L"81,1\u00BF172,22213,33334,44465,55596,666");
        EXPECT_EQ(Text(sp98), L"1,1\u03A91");
        EXPECT_EQ(g_linkState.result, SendResult::PayloadRefused);

        // The euro sign is Windows-1252, but the 7-bit line cannot carry it.
        SetWindowTextW(sp98, L"1,11\u20AC");
        Click(main, IDC_BTN_AFFICHAGE);
        EXPECT_EQ(Text(main, IDC_EDIT_STATUS), L"ko");
        EXPECT_EQ(Text(main, IDC_EDIT_TRAME), L"81,11\u20AC72,22213,33334,44465,55596,666");
        EXPECT_EQ(g_linkState.result, SendResult::PayloadRefused);

        // A price box scrolls no text: typing stops when the box is full.
        const HWND go = GetDlgItem(main, IDC_EDIT_GO);
        SetWindowTextW(go, L"");
        for (int i = 0; i < 40; ++i) SendMessageW(go, WM_CHAR, L'9', 1);
        EXPECT_GE(Text(go).size(), 4u);
        EXPECT_LT(Text(go).size(), 40u);

        // Escape ends the program.
        Key(sp98, VK_ESCAPE);
        EXPECT_TRUE(WaitGone(main));
    });
}

TEST_F(Program, ChangeComCyclesThroughTheTwelvePorts) {
    RunProgram([](HWND main, DWORD) {
        const wchar_t* const cycle[] = {L"com2", L"com3", L"com4",  L"com5",  L"com6",  L"com7",
                                        L"com8", L"com9", L"com10", L"com11", L"com12", L"com1"};
        for (const wchar_t* next : cycle) {
            Click(main, IDC_BTN_CHANGE_COM);
            EXPECT_EQ(Text(main, IDC_EDIT_PORT), next);
            EXPECT_EQ(Wide(g_linkState.portName.c_str()), next);
        }
        const HWND port = GetDlgItem(main, IDC_EDIT_PORT);
        SetWindowTextW(port, L"COM3");
        Click(main, IDC_BTN_CHANGE_COM);
        EXPECT_EQ(Text(port), L"com1");

        // A port typed in is not the one AFFICHAGE opens; it is where the
        // next Change COM starts from.
        SetWindowTextW(port, L"com5");
        Click(main, IDC_BTN_CHANGE_COM);
        EXPECT_EQ(Text(port), L"com6");
        EXPECT_EQ(g_linkState.portName, "com6");

        // No display on com6: "ko", and the payload still shows.
        Click(main, IDC_BTN_AFFICHAGE);
        EXPECT_EQ(Text(main, IDC_EDIT_STATUS), L"ko");
        EXPECT_EQ(Text(main, IDC_EDIT_TRAME), Wide(wine::kTestPayload));

        // The close box ends the program.
        PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_TRUE(WaitGone(main));
    });
}

TEST_F(Program, SystemMenuOpensTheAboutBox) {
    RunProgram([](HWND main, DWORD) {
        const HMENU menu = GetSystemMenu(main, FALSE);
        ASSERT_NE(menu, nullptr);
        const int n = GetMenuItemCount(menu);
        ASSERT_GE(n, 2);
        EXPECT_NE(GetMenuState(menu, static_cast<UINT>(n - 2), MF_BYPOSITION) & MF_SEPARATOR, 0u);
        EXPECT_EQ(GetMenuItemID(menu, n - 1), static_cast<UINT>(IDM_ABOUT));
        wchar_t item[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(n - 1), item, 64, MF_BYPOSITION);
        EXPECT_STREQ(item, L"&A propos de kolmeta...");

        // The window and its task-bar button carry the panel icon.
        const auto big = SendMessageW(main, WM_GETICON, ICON_BIG, 0);
        EXPECT_NE(big, 0);
        EXPECT_EQ(SendMessageW(main, WM_GETICON, ICON_SMALL, 0), big);
        EXPECT_EQ(SendMessageW(main, WM_QUERYDRAGICON, 0, 0), big);

        // The low four bits of a system command are the system's own.
        PostMessageW(main, WM_SYSCOMMAND, IDM_ABOUT | 0x3, 0);
        const HWND about = WaitForWindow(kAboutCaption);
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(GetWindow(about, GW_OWNER), main);
        EXPECT_FALSE(IsWindowEnabled(main));
        RECT a{}, m{};
        GetWindowRect(about, &a);
        GetWindowRect(main, &m);
        EXPECT_NEAR((a.left + a.right) / 2, (m.left + m.right) / 2, 2);
        EXPECT_NEAR((a.top + a.bottom) / 2, (m.top + m.bottom) / 2, 2);

        // F1 asks for the About box's help; the engine does not start.
        g_helpStarts = FALSE;
        Key(GetDlgItem(about, IDOK), VK_F1);
        const HWND failed = WaitForWindow(theApp.m_appName.c_str());
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(g_helpContext, 0x20064u);
        EXPECT_NE(FindWindowExW(failed, nullptr, nullptr, kHelpFailedText), nullptr);
        PostMessageW(failed, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(WaitGone(failed));

        Click(about, IDOK);
        EXPECT_TRUE(WaitGone(about));
        EXPECT_TRUE(IsWindowEnabled(main));
        EXPECT_EQ(Text(main, IDC_EDIT_PORT), L"com1");

        // F1 in the main window asks for its own help, in the program's help file.
        g_helpStarts = TRUE;
        g_helpContext = 0;
        Key(GetDlgItem(main, IDC_EDIT_GO), VK_F1);
        for (int i = 0; i < 250 && g_helpContext == 0; ++i) Sleep(20);
        EXPECT_EQ(g_helpContext, 0x20066u);
        EXPECT_EQ(g_helpFile.substr(g_helpFile.size() - 4), L".HLP");
    });
}

// Waits until `done` holds; false after 20 s.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        Sleep(20);
    }
    return done();
}

HWND Focus(DWORD uiThread) {
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    return GetGUIThreadInfo(uiThread, &gui) ? gui.hwndFocus : nullptr;
}

// A key from the keyboard, with Shift and Ctrl held as the row says: it
// reaches the window that has the focus through the system's input queue,
// as a user's key does.
void Press(testing::DialogKey key, unsigned modifiers = testing::kNoModifier) {
    std::vector<INPUT> inputs;
    const auto add = [&](WORD vk, bool up, bool extended = false) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
        inputs.push_back(in);
    };
    WORD vk = VK_RETURN;
    switch (key) {
        case testing::DialogKey::Enter:
        case testing::DialogKey::KeypadEnter: vk = VK_RETURN; break;
        case testing::DialogKey::Escape: vk = VK_ESCAPE; break;
    }
    const bool keypad = key == testing::DialogKey::KeypadEnter;
    if (modifiers & testing::kShift) add(VK_SHIFT, false);
    if (modifiers & testing::kCtrl) add(VK_CONTROL, false);
    add(vk, false, keypad);
    add(vk, true, keypad);
    if (modifiers & testing::kCtrl) add(VK_CONTROL, true);
    if (modifiers & testing::kShift) add(VK_SHIFT, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void PressTab() {
    INPUT in[2]{};
    for (INPUT& i : in) {
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = VK_TAB;
        i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_TAB, MAPVK_VK_TO_VSC));
    }
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

int ControlId(const char* name) {
    for (const res::TemplateControl& c : res::kPanelControls) {
        if (std::string(c.name) == name) return c.id;
    }
    return 0;
}

// The keys of the table both windows are tested on; the dialog runs here on
// this thread, so its result and its fields can be read once it has ended.
class Keys : public ::testing::TestWithParam<testing::KeyCase> {
protected:
    static void SetUpTestSuite() { theApp.Attach(GetModuleHandleW(nullptr)); }
};

TEST_P(Keys, EndTheDialogOrClickAsTheWindowsDialogManagerDoes) {
    const testing::KeyCase& row = GetParam();
    const DWORD uiThread = GetCurrentThreadId();
    CTotemDlg dlg;
    std::thread user([&] {
        const HWND main = WaitForWindow(kMainCaption);
        if (main == nullptr) {
            ADD_FAILURE() << "the main window did not open";
            return;
        }
        SetForegroundWindow(main);
        // A key that ends the dialog shows by GO whether the texts were pulled;
        // one that clicks AFFICHAGE sends the test prices, as the driver expects.
        const bool ends = row.outcome == testing::KeyOutcome::EndsWithOk ||
                          row.outcome == testing::KeyOutcome::EndsWithCancel;
        if (ends) SetWindowTextW(GetDlgItem(main, IDC_EDIT_GO), L"9,999");
        const HWND target = GetDlgItem(main, ControlId(row.focus));
        for (int i = 0; i < row.tabs; ++i) {
            const HWND before = Focus(uiThread);
            PressTab();
            EXPECT_TRUE(WaitFor([&] { return Focus(uiThread) != before; })) << "Tab " << i + 1;
        }
        if (row.clickChangeCom) {
            // The button takes the focus on the press, as under a real mouse.
            const HWND button = GetDlgItem(main, IDC_BTN_CHANGE_COM);
            PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
            PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
            EXPECT_TRUE(WaitFor([&] { return Text(main, IDC_EDIT_PORT) == L"com2"; }));
        }
        EXPECT_EQ(Focus(uiThread), target) << "after " << row.tabs << " Tab(s)";

        Press(row.key, row.modifiers);
        switch (row.outcome) {
            case testing::KeyOutcome::EndsWithOk:
            case testing::KeyOutcome::EndsWithCancel: EXPECT_TRUE(WaitGone(main)); break;
            case testing::KeyOutcome::Sends:
                EXPECT_TRUE(WaitFor([&] { return Text(main, IDC_EDIT_STATUS) == L"OK"; }));
                EXPECT_EQ(Text(main, IDC_EDIT_TRAME), Wide(wine::kTestPayload));
                break;
            case testing::KeyOutcome::ChangesPort:
                EXPECT_TRUE(WaitFor([&] { return Text(main, IDC_EDIT_PORT) == L"com2"; }));
                break;
        }
        if (IsWindow(main)) {
            PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
            EXPECT_TRUE(WaitGone(main));
        }
    });
    const INT_PTR result = dlg.DoModal();
    user.join();
    switch (row.outcome) {
        case testing::KeyOutcome::EndsWithOk:
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(dlg.m_go, "9,999");  // the texts were pulled
            EXPECT_EQ(dlg.m_status, "--");
            break;
        case testing::KeyOutcome::EndsWithCancel:
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_EQ(dlg.m_go, "4,444");
            EXPECT_EQ(dlg.m_status, "--");
            break;
        case testing::KeyOutcome::Sends: EXPECT_EQ(dlg.m_status, "OK"); break;
        case testing::KeyOutcome::ChangesPort:
            EXPECT_EQ(dlg.m_status, "--");
            EXPECT_EQ(g_linkState.portName, "com2");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Keys, ::testing::ValuesIn(testing::kDialogKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// totem.exe itself, from its own WinMain: AFFICHAGE sends the test prices
// (the second exchange the display on com1 sees), and closing the window
// ends the process.
TEST(TotemExe, ShowsOkAndEndsWhenItsWindowCloses) {
    std::wstring command = L"\"" + wine::ProgramPath() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    const HWND main = WaitForWindow(kMainCaption, process.dwProcessId);
    EXPECT_NE(main, nullptr);
    if (main != nullptr) {
        Click(main, IDC_BTN_AFFICHAGE);
        EXPECT_EQ(Text(main, IDC_EDIT_STATUS), L"OK");
        EXPECT_EQ(Text(main, IDC_EDIT_TRAME), Wide(wine::kTestPayload));
        PostMessageW(main, WM_CLOSE, 0, 0);
    }
    const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended);
    if (!ended) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace totem::win32

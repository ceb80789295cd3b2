/*
 * Shows the program's questions, file choices and progress through Win32 calls, converting text
 * with widen() on the way in and narrow() on the way out. Message boxes and file dialogs are the
 * system's own; prompt() builds a DialogTemplate in memory and shares a PromptState with
 * promptProc, which fills the controls and stores the answer. These calls block until answered,
 * and a cancelled or failed prompt or file dialog gives nullopt. progress() instead returns at
 * once and keeps its window and start time in members between calls. A call with done >= total
 * must end each run, so that the next one starts afresh.
 */
#include "platform/win32_dialogs.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "app/ui/captions.h"
#include "platform/win32_text.h"

namespace levrix {

namespace {

// A progress box appears only for a command that lasts longer than this.
constexpr ULONGLONG kProgressShowAfterMs = 500;

// Kept apart from IDOK (1) and IDCANCEL (2), which share the same dialog's number space.
constexpr int kPromptTextId = 101;
constexpr int kPromptEditId = 102;

HWND hwnd(void* p) {
    return static_cast<HWND>(p);
}

// The answer of a box closed without a button: the one that does not go on.
MessageResult declined(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageResult::Ok;
        case MessageButtons::OkCancel:
            return MessageResult::Cancel;
        case MessageButtons::YesNo:
            return MessageResult::No;
    }
    // Reached only by a value outside the enumeration.
    return MessageResult::Ok;
}

// The name prompt's button texts by language (0 German, 1 English, 2 Spanish).
struct PromptButtons {
    const wchar_t* ok;
    const wchar_t* cancel;
};
PromptButtons promptButtons(int language) {
    switch (language) {
        case 1:
            return {L"OK", L"Cancel"};
        case 2:
            return {L"Aceptar", L"Cancelar"};
        // Covers 0 as well as -1, the value when no language is chosen yet.
        default:
            return {L"OK", L"Abbrechen"};
    }
}

// The program file dialog's filter by language: programs, then every file.
const wchar_t* programFilter(int language) {
    // One string with its NULs: the system's form of a filter.
    static constexpr wchar_t german[] = L"Programme (*.exe)\0*.exe\0Alle Dateien (*.*)\0*.*\0";
    static constexpr wchar_t english[] = L"Programs (*.exe)\0*.exe\0All files (*.*)\0*.*\0";
    static constexpr wchar_t spanish[] =
        L"Programas (*.exe)\0*.exe\0Todos los archivos (*.*)\0*.*\0";
    // The arrays are static, so the returned pointer stays valid after the call. The literal's own
    // terminator follows the written \0 and gives the double NUL that ends the list.
    switch (language) {
        case 1:
            return english;
        case 2:
            return spanish;
        default:
            return german;
    }
}

// An in-memory dialog template: DLGTEMPLATE and its DLGITEMTEMPLATEs, each
// followed by its variable-length parts, every item on a DWORD boundary.
class DialogTemplate {
  public:
    // The font size and name are always written, and the system expects them only with DS_SETFONT,
    // so style must contain that flag.
    DialogTemplate(DWORD style, short cx, short cy, const wchar_t* font, WORD points) {
        dword(style);
        dword(0);  // extended style
        // An index rather than a pointer, because words_ may reallocate as items are added. The
        // two DWORDs before it make it 4.
        countAt_ = words_.size();
        word(0);  // item count, filled in by add()
        word(0);  // x
        word(0);  // y
        word(static_cast<WORD>(cx));
        word(static_cast<WORD>(cy));
        word(0);    // no menu
        word(0);    // the standard dialog class
        text(L"");  // title, set when the dialog opens
        word(points);
        text(font);
    }

    // cls: 0x0080 button, 0x0081 edit, 0x0082 static.
    void add(DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls) {
        // Two WORDs make a DWORD, so an odd count needs one filler. In prompt() the header takes
        // 26 words and the first item 13, so the second item is padded from 39 to 40.
        if (words_.size() % 2 != 0) {
            word(0);
        }
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        word(static_cast<WORD>(x));
        word(static_cast<WORD>(y));
        word(static_cast<WORD>(cx));
        word(static_cast<WORD>(cy));
        word(id);
        // Marks the next word as a predefined class number instead of the start of a class name.
        word(0xFFFF);
        word(cls);
        // Left empty here; promptProc sets the control's text by its id.
        text(L"");
        word(0);  // no creation data
        ++words_[countAt_];
    }

    // Points into words_, so a later add() may invalidate it, and the template must outlive the
    // call that uses it.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  private:
    void word(WORD w) { words_.push_back(w); }
    void dword(DWORD d) {
        word(LOWORD(d));
        word(HIWORD(d));
    }
    void text(const wchar_t* s) {
        // The test comes after the write, so the terminator is stored too; an empty string becomes
        // a single zero word.
        do {
            word(static_cast<WORD>(*s));
        } while (*s++ != L'\0');
    }

    std::vector<WORD> words_;
    std::size_t countAt_ = 0;
};

// Shared by prompt() and promptProc for one dialog. answer stays empty unless the operator
// confirms, which keeps a cancelled prompt apart from a confirmed empty name.
struct PromptState {
    std::wstring caption;
    std::wstring prompt;
    std::wstring initial;
    PromptButtons buttons;
    std::optional<std::wstring> answer;
};

INT_PTR CALLBACK promptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            // Later messages do not carry the pointer, so it is kept in the dialog for WM_COMMAND.
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            const auto* s = reinterpret_cast<const PromptState*>(lParam);
            SetWindowTextW(dialog, s->caption.c_str());
            SetDlgItemTextW(dialog, kPromptTextId, s->prompt.c_str());
            SetDlgItemTextW(dialog, kPromptEditId, s->initial.c_str());
            SetDlgItemTextW(dialog, IDOK, s->buttons.ok);
            SetDlgItemTextW(dialog, IDCANCEL, s->buttons.cancel);
            const HWND edit = GetDlgItem(dialog, kPromptEditId);
            // Selects the whole initial text, so that typing replaces it.
            SendMessageW(edit, EM_SETSEL, 0, -1);
            SetFocus(edit);
            return FALSE;  // the focus was set here
        }
        case WM_COMMAND: {
            auto* s = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, DWLP_USER));
            if (LOWORD(wParam) == IDOK) {
                const HWND edit = GetDlgItem(dialog, kPromptEditId);
                // One more than the length, for the terminator that GetWindowTextW writes. For
                // "abc" the buffer holds 4, the call returns 3, and resize() drops the terminator
                // again.
                std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
                text.resize(static_cast<std::size_t>(
                    GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
                s->answer = std::move(text);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            // Esc and the caption's close button arrive as IDCANCEL too, so they end the prompt
            // like the Cancel button.
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

std::wstring win32Filter(std::string_view filter) {
    std::wstring w = widen(filter);
    for (wchar_t& c : w) {
        if (c == L'|') {
            c = L'\0';
        }
    }
    // The first NUL ends the last pattern, the second ends the list: "A|*.a" grows from 5 to 7
    // characters.
    w.push_back(L'\0');
    w.push_back(L'\0');
    return w;
}

Win32Dialogs::Win32Dialogs(std::function<int()> language) : language_(std::move(language)) {}

Win32Dialogs::~Win32Dialogs() {
    // A run that never reached done >= total leaves its box open; it is closed here.
    if (progressWindow_ != nullptr) {
        DestroyWindow(hwnd(progressWindow_));
    }
}

int Win32Dialogs::language() const {
    // An empty function counts as no language chosen.
    return language_ ? language_() : -1;
}

unsigned Win32Dialogs::messageBoxStyle(MessageButtons buttons, MessageIcon icon) {
    // One button value is combined with one icon flag: YesNo with Question gives 0x04 | 0x20 =
    // 0x24.
    unsigned style = 0;
    switch (buttons) {
        case MessageButtons::Ok:
            style = MB_OK;
            break;
        case MessageButtons::OkCancel:
            style = MB_OKCANCEL;
            break;
        case MessageButtons::YesNo:
            style = MB_YESNO;
            break;
    }
    switch (icon) {
        case MessageIcon::Information:
            style |= MB_ICONINFORMATION;
            break;
        case MessageIcon::Warning:
            style |= MB_ICONWARNING;
            break;
        case MessageIcon::Error:
            style |= MB_ICONERROR;
            break;
        case MessageIcon::Question:
            style |= MB_ICONQUESTION;
            break;
    }
    return style;
}

MessageResult Win32Dialogs::message(std::string_view text, std::string_view caption,
                                    MessageButtons buttons, MessageIcon icon) {
    // MessageBoxW shows the text as it is: no markup, and "&" is not a mnemonic.
    const int answer = MessageBoxW(hwnd(owner_), widen(text).c_str(), widen(caption).c_str(),
                                   messageBoxStyle(buttons, icon) | MB_SETFOREGROUND);
    switch (answer) {
        case IDOK:
            return buttons == MessageButtons::Ok || buttons == MessageButtons::OkCancel
                       ? MessageResult::Ok
                       : declined(buttons);
        // What closing means depends on the buttons: Ok for a box with OK alone, Cancel for
        // OkCancel.
        case IDCANCEL:
            return declined(buttons);
        case IDYES:
            return MessageResult::Yes;
        case IDNO:
            return MessageResult::No;
        default:  // 0: the box could not be shown
            return declined(buttons);
    }
}

std::optional<std::string> Win32Dialogs::prompt(std::string_view prompt, std::string_view caption,
                                                std::string_view initial) {
    // Sizes are in dialog units, which scale with the font. The fields span 7 to 213 of 220,
    // leaving 7 at each side, and the Cancel button ends at 213 too.
    DialogTemplate t(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                     220, 62, L"MS Shell Dlg", 8);
    // SS_NOPREFIX shows an "&" in the prompt as it is. The order of the add() calls is also the
    // tab order.
    t.add(SS_LEFT | SS_NOPREFIX, 7, 7, 206, 10, kPromptTextId, 0x0082);
    t.add(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 19, 206, 14, kPromptEditId, 0x0081);
    t.add(BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 41, 50, 14, IDOK, 0x0080);
    t.add(BS_PUSHBUTTON | WS_TABSTOP, 163, 41, 50, 14, IDCANCEL, 0x0080);

    // A local is enough: the dialog call below returns only once the box has closed, so the
    // pointer stays valid throughout.
    PromptState state{widen(caption), widen(prompt), widen(initial), promptButtons(language()),
                      std::nullopt};
    const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), hwnd(owner_),
                                              promptProc, reinterpret_cast<LPARAM>(&state));
    // A box that could not be created returns 0 or -1 and counts as cancelled.
    if (r != IDOK || !state.answer) {
        return std::nullopt;
    }
    return narrow(*state.answer);
}

std::optional<std::string> Win32Dialogs::fileDialog(bool save) {
    const std::wstring filter = win32Filter(kExchangeFilter);
    const std::wstring extension = widen(kExchangeExtension);
    // Both input and output of the dialog: all NULs means that no name is suggested, and the
    // chosen path is written over them.
    std::wstring file(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd(owner_);
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    // Added by the dialog when the typed name has no extension.
    ofn.lpstrDefExt = extension.c_str();
    // Any typed name is taken, also when opening: a missing file is then
    // reported by the command that reads it; an export replaces an existing
    // file without asking. The program's current folder never changes.
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    const BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    // Cancelling and a failing dialog both return FALSE and are not told apart.
    if (!ok) {
        return std::nullopt;
    }
    // c_str() makes the conversion stop at the first NUL; the string itself still has all 32768
    // characters.
    return narrow(file.c_str());
}

std::optional<std::string> Win32Dialogs::chooseProgram(std::string_view current) {
    // Starts in current's folder, with its file name filled in.
    const std::wstring path = widen(current);
    // Either separator counts. "C:\Tools\app.exe" splits at 8 into "C:\Tools" and "app.exe";
    // without a separator the whole text is the name and the folder stays empty.
    const std::size_t slash = path.find_last_of(L"\\/");
    const std::wstring folder =
        slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    std::wstring file(32768, L'\0');
    // At most 32767 characters are copied, so the last one remains the terminator.
    name.copy(file.data(), std::min(name.size(), file.size() - 1));
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd(owner_);
    ofn.lpstrFilter = programFilter(language());
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    // Null leaves the choice of the starting folder to the system.
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.Flags =
        OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&ofn)) {
        return std::nullopt;
    }
    return narrow(file.c_str());
}

std::optional<std::string> Win32Dialogs::saveFile() {
    return fileDialog(true);
}

std::optional<std::string> Win32Dialogs::openFile() {
    return fileDialog(false);
}

void Win32Dialogs::errorReport(std::string_view text) {
    message(text, ui::kWindowCaption, MessageButtons::Ok, MessageIcon::Error);
}

void Win32Dialogs::progress(std::size_t done, std::size_t total) {
    // Also catches a total of 0, so the division further down never has a zero divisor.
    if (done >= total) {
        if (progressWindow_ != nullptr) {
            // Destroying the box destroys its child bar as well, so both handles are cleared
            // together.
            DestroyWindow(hwnd(progressWindow_));
            progressWindow_ = nullptr;
            progressBar_ = nullptr;
        }
        // 0 means that no run is being timed; the next command gets its full waiting time again.
        progressStarted_ = 0;
        return;
    }
    const ULONGLONG now = GetTickCount64();
    if (progressStarted_ == 0) {
        progressStarted_ = now;
    }
    if (progressWindow_ == nullptr) {
        // No timer is involved: the box can appear only during a call. With calls at 10000, 10400
        // and 10500 ms, the first starts the count, the second returns here and the third opens
        // the box.
        if (now - progressStarted_ < kProgressShowAfterMs) {
            return;
        }
        // The progress bar's window class must be registered before the bar is created below.
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        RECT area{};
        const HWND owner = hwnd(owner_);
        if (owner != nullptr) {
            GetWindowRect(owner, &area);
        } else {
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        }
        constexpr int kWidth = 320;
        constexpr int kHeight = 80;
        // The box is created without a modal loop, so the reporting command keeps running.
        // Centring uses the area's middle: from 100 to 1100 the left edge is (1200 - 320) / 2 =
        // 440, leaving 340 on each side.
        const HWND box = CreateWindowExW(
            WS_EX_DLGMODALFRAME, L"#32770", widen(ui::kWindowCaption).c_str(),
            WS_POPUP | WS_CAPTION | WS_VISIBLE, (area.left + area.right - kWidth) / 2,
            (area.top + area.bottom - kHeight) / 2, kWidth, kHeight, owner, nullptr,
            GetModuleHandleW(nullptr), nullptr);
        // Nothing has been stored yet, so the next call tries again.
        if (box == nullptr) {
            return;
        }
        RECT client{};
        GetClientRect(box, &client);
        // Twelve pixels stay free at each side, and the 18-pixel bar is centred in the client
        // height.
        const HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 12,
                                         (client.bottom - 18) / 2, client.right - 24, 18, box,
                                         nullptr, GetModuleHandleW(nullptr), nullptr);
        progressWindow_ = box;
        progressBar_ = bar;
    }
    // The bar counts in int: any total is shown in thousandths.
    const auto thousandths =
        static_cast<WPARAM>(static_cast<double>(done) / static_cast<double>(total) * 1000.0);
    // The range matches the scale of the position: 1 of 3 is sent as 333 of 1000.
    SendMessageW(hwnd(progressBar_), PBM_SETRANGE32, 0, 1000);
    SendMessageW(hwnd(progressBar_), PBM_SETPOS, thousandths, 0);
    // The command runs on the window's thread: draw now, not when it ends.
    UpdateWindow(hwnd(progressWindow_));
}

}  // namespace levrix

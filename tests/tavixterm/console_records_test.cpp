// The Windows build's keys from console records as a Windows console hands
// them out, which Wine's console standing on a terminal never makes: a
// character typed as its code on the keypad with Alt held, or pasted when the
// keyboard has no key for it, comes with the release of Alt. The driver runs
// in a pseudo console and writes the records into its own input; then the
// raw mode and the restore of the fatal exits, which must give the console
// back as they found it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "host/testing.h"
#include "test_files.h"

namespace {

typedef HRESULT(WINAPI *CreatePseudoConsoleProc)(COORD, HANDLE, HANDLE, DWORD, void **);
typedef void(WINAPI *ClosePseudoConsoleProc)(void *);
// ProcThreadAttributeValue(22, FALSE, TRUE, FALSE), which the headers give
// only to builds for the systems that have pseudo consoles.
const DWORD_PTR kPseudoConsoleAttribute = 0x00020016;

std::wstring Driver()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    size_t cut = dir.find_last_of(L"\\/");
    return dir.substr(0, cut == std::wstring::npos ? 0 : cut + 1) + L"console_records_driver.exe";
}

std::wstring Wide(const std::string &text)
{
    return std::wstring(text.begin(), text.end()); // the arguments are ASCII
}

// Runs the driver in a pseudo console with the arguments after OUT; what it
// wrote to OUT, without the line end.
std::string RunInConsole(const std::vector<std::string> &args)
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto create = (CreatePseudoConsoleProc)(void *)GetProcAddress(kernel, "CreatePseudoConsole");
    auto close = (ClosePseudoConsoleProc)(void *)GetProcAddress(kernel, "ClosePseudoConsole");
    if (create == nullptr || close == nullptr)
        return "no pseudo console";
    const std::string dir = hosttest_temp_dir(), out = dir + "\\keys.out";
    HANDLE inRead, inWrite, outRead, outWrite;
    // Room for all the console draws, so that it never waits on a reader.
    if (!CreatePipe(&inRead, &inWrite, nullptr, 0) || !CreatePipe(&outRead, &outWrite, nullptr, 1 << 16))
        return "no pipes";
    void *console = nullptr;
    std::string result;
    if (create(COORD{80, 25}, inRead, outWrite, 0, &console) != S_OK) {
        result = "pseudo console not created";
    } else {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> list(size);
        auto attributes = (LPPROC_THREAD_ATTRIBUTE_LIST)list.data();
        InitializeProcThreadAttributeList(attributes, 1, 0, &size);
        UpdateProcThreadAttribute(attributes, 0, kPseudoConsoleAttribute, console, sizeof console, nullptr, nullptr);
        STARTUPINFOEXW si = {};
        si.StartupInfo.cb = sizeof si;
        si.lpAttributeList = attributes;
        std::wstring line = L"\"" + Driver() + L"\" \"" + Wide(out) + L"\"";
        for (const std::string &a : args)
            line += L" \"" + Wide(a) + L"\"";
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                            nullptr, &si.StartupInfo, &pi)) {
            result = "driver not started";
        } else {
            DWORD code = 1;
            if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
                TerminateProcess(pi.hProcess, 1);
                result = "driver hung";
            } else if (!GetExitCodeProcess(pi.hProcess, &code) || code != 0) {
                result = "driver failed: " + std::to_string(code);
            } else {
                result = WithoutCR(ReadFile(out));
                if (!result.empty() && result.back() == '\n')
                    result.pop_back();
            }
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        DeleteProcThreadAttributeList(attributes);
        close(console);
    }
    for (HANDLE h : {inRead, inWrite, outRead, outWrite})
        CloseHandle(h);
    hosttest_remove_tree(dir);
    return result;
}

// Records as the driver takes them: D:VK:CH down, U:VK:CH up.
struct RecordsCase {
    const char *records;
    const char *keys;
    const char *why;
};

const RecordsCase kRecordCases[] = {
    {"D:12:0 D:60:0 U:60:0 D:62:0 U:62:0 D:63:0 U:63:0 D:63:0 U:63:0 U:12:e9", "195 169",
     "Alt and 0233 on the keypad: the character comes with the release of Alt"},
    {"D:12:0 D:66:0 U:66:0 D:64:0 U:64:0 U:12:40", "64", "Alt and 64 on the keypad types @"},
    {"D:12:0 U:12:0 D:41:61 U:41:61", "97", "Alt pressed and released alone types nothing"},
    {"D:41:61 U:41:61 D:24:0 U:24:0 D:0:3b1 U:0:3b1", "97 1 206 177",
     "other releases type nothing: a letter, Home as Ctrl-A, a Greek letter pasted"},
};

TEST(ConsoleRecords, ACharacterThatComesWithTheReleaseOfAltIsTyped)
{
    for (const RecordsCase &c : kRecordCases)
        EXPECT_EQ(RunInConsole({"keys", c.records}), std::string(c.keys) + " ") << c.why;
}

// The same while a statement runs, through the kernel poll's type-ahead.
TEST(ConsoleRecords, TheKernelPollQueuesACharacterTypedWithAlt)
{
    EXPECT_EQ(RunInConsole({"poll", "D:12:0 D:66:0 U:66:0 D:64:0 U:64:0 U:12:40 D:58:78 U:58:78"}), "64 120 ");
}

// Raw mode leaves virtual-terminal input off, or the navigation keys would
// come as the characters of their escape sequences; the restore of the
// fatal exits gives the console its input mode and code page back.
TEST(ConsoleRecords, RawModeTakesKeysAsKeysAndTheRestoreGivesTheConsoleBack)
{
    EXPECT_EQ(RunInConsole({"modes"}), "raw line 0 echo 0 vt 0 page 65001; after mode kept 1 page 850");
}

} // namespace

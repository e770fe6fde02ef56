#include "host/spawn.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include <windows.h>

#include "host/win32/command_line.h"
#include "host/win32/wide.h"

static_assert(HOST_DETACHED_PROCESS == DETACHED_PROCESS && HOST_CREATE_NEW_CONSOLE == CREATE_NEW_CONSOLE &&
              HOST_NORMAL_PRIORITY_CLASS == NORMAL_PRIORITY_CLASS &&
              HOST_CREATE_NEW_PROCESS_GROUP == CREATE_NEW_PROCESS_GROUP &&
              HOST_CREATE_NO_WINDOW == CREATE_NO_WINDOW);

namespace {

/* Adds a handle the child may inherit, once: the system refuses a list
** with a handle that is not inheritable or that stands in it twice. */
void add_inheritable(std::vector<HANDLE> &handles, HANDLE h)
{
    DWORD flags;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetHandleInformation(h, &flags) ||
        !(flags & HANDLE_FLAG_INHERIT))
        return;
    for (HANDLE seen : handles)
        if (seen == h)
            return;
    handles.push_back(h);
}

/* The attribute list that names the handles a child inherits; it points
** into the caller's vector, which must outlive it. */
struct AttributeList {
    std::vector<char> block;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;

    bool init(const std::vector<HANDLE> &handles)
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        block.resize(size);
        auto *l = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(block.data());
        if (!InitializeProcThreadAttributeList(l, 1, 0, &size))
            return false;
        list = l;
        return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         const_cast<HANDLE *>(handles.data()),
                                         handles.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
    }
    ~AttributeList()
    {
        if (list != nullptr)
            DeleteProcThreadAttributeList(list);
    }
};

/* Appends one argument so that the C runtime's command-line parser (and
** CommandLineToArgvW) gives it back unchanged: backslashes count only in
** front of a quote, so those, and those before the closing quote, are
** doubled. */
void append_argument(std::string &line, const char *arg)
{
    if (*arg != 0 && std::strpbrk(arg, " \t\n\v\"") == nullptr) {
        line += arg;
        return;
    }
    line += '"';
    for (const char *p = arg;; p++) {
        size_t slashes = 0;
        while (*p == '\\') {
            slashes++;
            p++;
        }
        if (*p == 0) {
            line.append(slashes * 2, '\\');
            break;
        }
        if (*p == '"') {
            line.append(slashes * 2 + 1, '\\');
        } else {
            line.append(slashes, '\\');
        }
        line += *p;
    }
    line += '"';
}

/* The program name is read up to the closing quote without escapes, and no
** file is named with a quote: the caller refuses a name that holds one, and
** this encloses the name as it is. */
std::string command_line(const char *const *argv)
{
    std::string line = "\"";
    line += argv[0];
    line += '"';
    for (const char *const *a = argv + 1; *a; a++) {
        line += ' ';
        append_argument(line, *a);
    }
    return line;
}

/* A UTF-8 block of NAME=value texts as the wide block that
** CREATE_UNICODE_ENVIRONMENT announces. */
bool wide_environment(const char *block, std::wstring &out)
{
    for (const char *e = block; *e; e += std::strlen(e) + 1) {
        WideText w(utf8_to_wide(e));
        if (!w)
            return false;
        out += w.get();
        out += L'\0';
    }
    out += L'\0';
    return true;
}

/* Whether Windows starts a program in the directory: it keeps the full path
** with a backslash at its end and a NUL within MAX_PATH, and refuses a longer
** one (ERROR_DIRECTORY). Wine starts the program in its Windows directory
** instead, where whatever the program writes by relative name would land, or
** with a path longer still overruns its own memory in the caller. */
bool directory_fits(const wchar_t *directory)
{
    DWORD needed = GetFullPathNameW(directory, 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    DWORD n = needed != 0 ? GetFullPathNameW(directory, needed, full.data(), nullptr) : 0;
    size_t kept = n + (n > 0 && full[n - 1] != L'\\' ? 1 : 0);
    if (n != 0 && n < needed && kept < MAX_PATH)
        return true;
    SetLastError(ERROR_DIRECTORY);
    return false;
}

/* Whether the system hands the program to cmd.exe: a name ending in .bat or
** .cmd in any case, the dots and blanks the system drops from its end aside. */
bool is_batch_file(const char *name)
{
    std::string n = name;
    while (!n.empty() && (n.back() == '.' || n.back() == ' '))
        n.pop_back();
    if (n.size() < 4)
        return false;
    std::string extension = n.substr(n.size() - 4);
    for (char &c : extension)
        c = (char)std::tolower((unsigned char)c);
    return extension == ".bat" || extension == ".cmd";
}

/* cmd.exe reads a batch file's command line by its own rules, in which the
** C runtime's quoting means nothing: with one of these characters an argument
** could end the command and start another, redirect it or expand a variable,
** so a batch file is started only with arguments free of them. */
bool cmd_reads_as_text(const char *arg)
{
    return std::strpbrk(arg, "\"%!^&|<>()\r\n") == nullptr;
}

/* Converts text unless it is null; false when a present text cannot be. */
bool convert(const char *text, WideText &out)
{
    if (text == nullptr)
        return true;
    out.reset(utf8_to_wide(text));
    return static_cast<bool>(out);
}

int create_process(const char *application, const char *const *argv, void *processAttributes,
                   void *threadAttributes, int inheritHandles, uint32_t creationFlags, void *environment,
                   const char *directory, const HostStartupInfo *startup, const int *keep, HostProcessInfo *info)
{
    if (argv == nullptr || argv[0] == nullptr || info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A quote would end the program's name early on the command line: the
    // system would start the program named before it, with the rest of the
    // name as its arguments.
    if (std::strchr(argv[0], '"') != nullptr) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (is_batch_file(application != nullptr ? application : argv[0])) {
        for (const char *const *a = argv + 1; *a; a++) {
            if (!cmd_reads_as_text(*a)) {
                SetLastError(ERROR_BAD_ARGUMENTS);
                return 0;
            }
        }
    }
    // Nothing starts unless every text converts: a half-converted request
    // would start some other program, or start it somewhere else.
    WideText app, dir, line, reserved, desktop, title;
    if (!convert(application, app) || !convert(directory, dir) || (dir && !directory_fits(dir.get())) ||
        !convert(command_line(argv).c_str(), line) || !command_line_fits(line.get()))
        return 0;
    std::wstring env;
    if (environment != nullptr) {
        if (!wide_environment(static_cast<const char *>(environment), env))
            return 0;
        creationFlags |= CREATE_UNICODE_ENVIRONMENT;
    }

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (startup != nullptr) {
        if (!convert(startup->reserved, reserved) || !convert(startup->desktop, desktop) ||
            !convert(startup->title, title))
            return 0;
        si.lpReserved = reserved.get();
        si.lpDesktop = desktop.get();
        si.lpTitle = title.get();
        si.dwX = startup->x;
        si.dwY = startup->y;
        si.dwXSize = startup->xSize;
        si.dwYSize = startup->ySize;
        si.dwXCountChars = startup->xCountChars;
        si.dwYCountChars = startup->yCountChars;
        si.dwFillAttribute = startup->fillAttribute;
        si.dwFlags = startup->flags;
        si.wShowWindow = startup->showWindow;
        si.cbReserved2 = startup->cbReserved2;
        si.lpReserved2 = startup->reserved2;
        si.hStdInput = startup->stdInput;
        si.hStdOutput = startup->stdOutput;
        si.hStdError = startup->stdError;
    }

    // With a keep list only the standard handles and the listed ones reach
    // the child, as on POSIX; otherwise the front end's sockets and files
    // (or those of a program embedding it) would live on in the kernel.
    std::vector<HANDLE> handles;
    AttributeList attributes;
    STARTUPINFOEXW six = {};
    six.StartupInfo = si;
    BOOL inherit = inheritHandles ? TRUE : FALSE;
    if (inheritHandles && keep != nullptr) {
        if (startup != nullptr && (startup->flags & STARTF_USESTDHANDLES)) {
            for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
                add_inheritable(handles, h);
        } else {
            for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
                add_inheritable(handles, GetStdHandle(which));
        }
        for (const int *k = keep; *k != -1; k++)
            add_inheritable(handles, reinterpret_cast<HANDLE>(static_cast<intptr_t>(*k)));
        if (handles.empty()) {
            inherit = FALSE;
        } else {
            if (!attributes.init(handles))
                return 0;
            six.StartupInfo.cb = sizeof six;
            six.lpAttributeList = attributes.list;
            creationFlags |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }

    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessW(app.get(), line.get(), static_cast<SECURITY_ATTRIBUTES *>(processAttributes),
                             static_cast<SECURITY_ATTRIBUTES *>(threadAttributes), inherit, creationFlags,
                             environment ? env.data() : nullptr, dir.get(), &six.StartupInfo, &pi);
    if (!ok)
        return 0;
    info->process = reinterpret_cast<intptr_t>(pi.hProcess);
    info->thread = reinterpret_cast<intptr_t>(pi.hThread);
    info->processId = pi.dwProcessId;
    info->threadId = pi.dwThreadId;
    return 1;
}

} // namespace

/* Everything the start needs is had before the process is made: memory
   that runs out fails the call as any other reason does, with nothing
   started. */
extern "C" int CreateProcessUTF8(const char *application, const char *const *argv,
                                 void *processAttributes, void *threadAttributes,
                                 int inheritHandles, uint32_t creationFlags, void *environment,
                                 const char *directory, const HostStartupInfo *startup,
                                 const int *keep, HostProcessInfo *info)
{
    try {
        return create_process(application, argv, processAttributes, threadAttributes, inheritHandles,
                              creationFlags, environment, directory, startup, keep, info);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

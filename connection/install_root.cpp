/*
 * Finds the folder the program is installed in and caches it, with its bin directory, as two C
 * strings for the process. A search runs through the environment, the executable's own location,
 * the registry and a caller's hint, and ends at a built-in default; apart from that default, a
 * candidate counts only if the engine library is found under its bin directory. The getters start
 * the search themselves when no root is cached, but without a hint, so a caller that has one must
 * call LocateInstallRoot first. Paths travel as UTF-8 and become filesystem paths only to be
 * joined or split.
 */
#include "connection/install_root.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/filesys.h"
#include "host/platform.h"
#include "host/utf8.h"

namespace fs = std::filesystem;

namespace {

const char *const REGISTRY_KEY = "software\\Quenby Tavix\\Tavix 2026";

// Both come from strdup, so they are released with free. LocateInstallRoot replaces them, which
// invalidates pointers the getters handed out earlier.
char *g_root = nullptr;
char *g_binDir = nullptr;

/* Both texts are freed when the process ends, whoever ends it. */
const int g_exitHandlers = (std::atexit(FreeCachedInstallRoot), std::atexit(FreeCachedBinDir), 0);

using Text = std::unique_ptr<char, decltype(&std::free)>;

Text own(char *text)
{
    return Text(text, &std::free);
}

// Going through u8string makes the library read the bytes as UTF-8; a plain narrow string would be
// read in the native code page on Windows.
fs::path to_path(const std::string &utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string to_utf8(const fs::path &p)
{
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

/* Windows accepts "/" but the texts handed out use its own separator. */
std::string native_separators(std::string path)
{
    if (HOST_DIR_SEPARATOR != '/')
        for (char &c : path)
            if (c == '/')
                c = HOST_DIR_SEPARATOR;
    return path;
}

std::string bin_dir_path(const std::string &root, bool internal)
{
    fs::path p = to_path(root);
    if (internal)
        p /= "internal";
    p /= HOST_BIN_FOLDER;
    return native_separators(to_utf8(p));
}

bool valid_root(const std::string &path, bool internal)
{
    if (host_path_kind(path.c_str()) != HOST_PATH_DIRECTORY)
        return false;
    std::string library = to_utf8(to_path(bin_dir_path(path, internal)) / HOST_ENGINE_LIBRARY);
    // A directory of the library's name is accepted as well as a file.
    enum HostPathKind kind = host_path_kind(library.c_str());
    return kind == HOST_PATH_FILE || kind == HOST_PATH_DIRECTORY;
}

/* The candidate root for a path inside the bin directory, or nothing when
** the path's folder cannot be resolved. Only a path known to exist is made
** canonical. */
std::optional<std::string> root_from_bin_path(const std::string &path, bool internal)
{
    if (path.empty())
        return std::nullopt;
    std::string folder;
    switch (host_path_kind(path.c_str())) {
    case HOST_PATH_DIRECTORY:
        folder = path;
        break;
    // A missing path is treated like a file: its last part is dropped, and only the folder before
    // it has to resolve.
    case HOST_PATH_MISSING:
    case HOST_PATH_FILE:
        folder = to_utf8(to_path(path).parent_path());
        // A bare name such as "tool" has no parent part, so the working folder stands in for it.
        if (folder.empty())
            folder.push_back('.');   /* not = ".": GCC 12 at -O3 misreports an overlap there */
        break;
    default:
        return std::nullopt;
    }
    // Resolving comes before taking the parent, because "." or a path ending in ".." has no usable
    // parent as text. With internal set, /opt/t/internal/bin then gives /opt/t; without it,
    // /opt/t/bin does.
    Text canonical = own(host_canonical_path(folder.c_str()));
    if (!canonical)
        return std::nullopt;
    fs::path root = to_path(canonical.get()).parent_path();
    if (internal)
        root = root.parent_path();
    return to_utf8(root);
}

bool found_from_bin_path(const std::string &path, std::string &root)
{
    std::optional<std::string> candidate = root_from_bin_path(path, false);
    if (!candidate || !valid_root(*candidate, false))
        return false;
    root = *candidate;
    return true;
}

bool from_environment(std::string &root, bool &internal)
{
    if (Text tavix = own(getenvUTF8("TAVIX")); tavix && valid_root(tavix.get(), false)) {
        root = tavix.get();
        return true;
    }
    // Reached also when TAVIX is set but fails the check. Roots from this variable are tested with
    // the "internal" layout, and this is the only source that sets the flag.
    Text tavixRoot = own(getenvUTF8("TAVIX_ROOT"));
    if (!tavixRoot)
        return false;
    // Paths join by the platform's rule: a value that begins with a
    // separator keeps only the drive of the prefix.
    for (const char *prefix : {"", "C:/cygwin", "D:/cygwin"}) {
        std::string candidate = *prefix ? to_utf8(to_path(prefix) / to_path(tavixRoot.get())) : tavixRoot.get();
        if (valid_root(candidate, true)) {
            root = candidate;
            internal = true;
            return true;
        }
    }
    return false;
}

/* The executable's folder, then each parent up to the bare root. */
bool from_executable(std::string &root)
{
    Text exe = own(host_executable_path());
    if (!exe)
        return false;
    fs::path dir = to_path(exe.get()).parent_path();
    while (!dir.empty()) {
        // The folder is tried as a bin directory, so the candidate root is its parent. For
        // /opt/t/bin/sub/tool, the first try tests /opt/t/bin, the second /opt/t.
        if (found_from_bin_path(to_utf8(dir), root))
            return true;
        // The parent of a bare root is that root again, so without this stop the loop would never
        // end.
        if (dir.relative_path().empty() || dir.parent_path() == dir)
            break;
        dir = dir.parent_path();
    }
    return false;
}

bool from_registry(std::string &root)
{
    // What the value buffers hold: 260 bytes for the program's own values,
    // 520 for the numbered ones; a longer value cannot be read and is passed.
    struct { std::string name; unsigned bytes; } values[16];
    // At most 14 of the 16 entries are filled: three named values in a 32-bit process, two
    // otherwise, and the eleven numbered ones from PATH_10 down to PATH_0. The first valid one
    // wins.
    int n = 0;
    if (sizeof(void *) == 4)
        values[n++] = {"EXEPATH", 260};
    values[n++] = {"EXEPATH64", 260};
    values[n++] = {"PATH", 260};
    for (int i = 10; i >= 0; i--)
        values[n++] = {"PATH_" + std::to_string(i), 520};
    for (int i = 0; i < n; i++) {
        Text value = own(host_registry_string(REGISTRY_KEY, values[i].name.c_str(), values[i].bytes));
        if (value && valid_root(value.get(), false)) {
            root = value.get();
            return true;
        }
    }
    return false;
}

void replace(char *&cached, const std::string &text)
{
    std::free(cached);
    cached = strdup(text.c_str());
}

} // namespace

extern "C" void LocateInstallRoot(const char *hint)
{
    (void)g_exitHandlers;
    std::string root;
    bool internal = false;
    try {
        // The order is the precedence, and a source that fails leaves root and internal untouched
        // for the next one. The default is taken without a check.
        if (!from_environment(root, internal) && !from_executable(root) && !from_registry(root) &&
            !(hint && found_from_bin_path(hint, root)))
            root = HOST_DEFAULT_INSTALL_ROOT;
        root = native_separators(root);
        replace(g_root, root);
        replace(g_binDir, bin_dir_path(root, internal));
    } catch (...) {
        // Only memory can run out here; the default is still an answer.
        replace(g_root, HOST_DEFAULT_INSTALL_ROOT);
        replace(g_binDir, std::string(HOST_DEFAULT_INSTALL_ROOT) + HOST_DIR_SEPARATOR + HOST_BIN_FOLDER);
    }
}

extern "C" const char *GetInstallRoot(void)
{
    if (g_root == nullptr)
        LocateInstallRoot(nullptr);
    return g_root;
}

extern "C" const char *GetBinDir(void)
{
    if (g_root == nullptr)
        LocateInstallRoot(nullptr);
    return g_binDir;
}

extern "C" int IsValidInstallRoot(const char *path, int internal)
{
    try {
        return path != nullptr && valid_root(path, internal != 0);
    } catch (...) {
        return 0;
    }
}

extern "C" char *MakeBinDirPath(const char *root, int internal)
{
    try {
        return strdup(bin_dir_path(root ? root : "", internal != 0).c_str());
    } catch (...) {
        return nullptr;
    }
}

// The result is the caller's to free and may be a root that fails the check; found tells the two
// apart, and is cleared first so that it reads 0 on the failure paths too.
extern "C" char *RootFromBinPath(const char *path, int internal, int *found)
{
    if (found)
        *found = 0;
    try {
        std::optional<std::string> root = root_from_bin_path(path ? path : "", internal != 0);
        if (!root)
            return nullptr;
        if (found)
            *found = valid_root(*root, internal != 0);
        return strdup(root->c_str());
    } catch (...) {
        return nullptr;
    }
}

extern "C" char *WidePathToUTF8(const wchar_t *path)
{
    return WideToUTF8(path);
}

// Clearing the pointer makes a second call harmless and lets the next getter call search again.
extern "C" void FreeCachedInstallRoot(void)
{
    std::free(g_root);
    g_root = nullptr;
}

extern "C" void FreeCachedBinDir(void)
{
    std::free(g_binDir);
    g_binDir = nullptr;
}

#include "kernhost/toolbox_path.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/platform.h"
#include "host/stat_env.h"
#include "host/utf8.h"

namespace {

const char kEnvSetup[] = "--env-setup";
const char kDisableMarker[] = "disable_toolbox.txt";
const char kOverrideMarker[] = "override_tavix.txt";
/* A toolbox that may put itself in front only from the year folder. */
const char kYearOnlyOverride[] = "Ventrane";

std::string join(const std::string &a, const char *b)
{
    return a + HOST_DIR_SEPARATOR + b;
}

bool is_directory(const std::string &path)
{
    PathProbe p;
    return StatPath(path.c_str(), &p, 1) && p.isDirectory;
}

bool exists(const std::string &path)
{
    PathProbe p;
    return StatPath(path.c_str(), &p, 1) != 0;
}

bool ends_with(const std::string &s, const char *tail)
{
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

/* "-b" or "-bVALUE": a library folder given explicitly. */
bool names_library_folder(const char *arg)
{
    return arg[0] == '-' && arg[1] == 'b';
}

/* Any option that carries the letter B after its dash asks for the toolbox
** folders even with a library folder named. */
bool asks_for_toolboxes(const char *arg)
{
    return arg[0] == '-' && arg[1] != 0 && std::strchr(arg + 1, 'B') != nullptr;
}

/* The list with text put in front of or behind it, never leaving an empty
** element (on POSIX an empty element of PATH means the working folder). */
char *place(char *list, size_t *capacity, const std::string &text, const char *separator, bool front)
{
    size_t used = std::strlen(list);
    size_t need = used + (used ? std::strlen(separator) : 0) + text.size() + 1;
    if (need > *capacity) {
        size_t cap = *capacity ? *capacity : 1024;
        while (cap < need)
            cap *= 2;
        char *grown = static_cast<char *>(std::realloc(list, cap));
        if (grown == nullptr) {
            std::free(list);
            return nullptr;
        }
        list = grown;
        *capacity = cap;
    }
    std::string joined = used == 0 ? text : front ? text + separator + list : std::string(list) + separator + text;
    std::memcpy(list, joined.c_str(), joined.size() + 1);
    return list;
}

/* The length of a UTF-8 path as the system counts it: in UTF-16 units, a
** letter beyond the basic plane taking two. Its bytes would refuse a path of
** letters beyond ASCII at half the length the system allows. */
size_t path_length(const char *path)
{
    size_t units = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path); *p; p++)
        if ((*p & 0xC0) != 0x80)
            units += *p >= 0xF0 ? 2 : 1;
    return units;
}

}

extern "C" int StatPath(const char *path, PathProbe *out, int quick)
{
    std::memset(out, 0, sizeof *out);
    size_t n = std::strlen(path);
    if (path_length(path) > PATH_PROBE_MAX)
        return 0;
    std::string p(path, n);
    bool driveRoot = n == 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
    if (n > 1 && !driveRoot && (p.back() == '\\' || p.back() == '/'))
        p.pop_back();
    HostStat st;
    if (statUTF8(p.c_str(), &st) != 0)
        return 0;
    out->exists = 1;
    out->isDirectory = (st.mode & HOST_STAT_TYPE_MASK) == HOST_STAT_DIRECTORY;
    out->size = st.size;
    out->modifyTime = st.modifyTime;
    if (!quick) {
        out->accessTime = st.accessTime;
        out->changeTime = st.changeTime;
    }
    return 1;
}

extern "C" char **ToolboxBaseDirs(const char *root)
{
    char **dirs = static_cast<char **>(std::calloc(5, sizeof(char *)));
    if (dirs == nullptr)
        return nullptr;
    int n = 0;
    auto add = [&](const std::string &base) {
        dirs[n] = static_cast<char *>(std::malloc(base.size() + 1));
        if (dirs[n] != nullptr)
            std::memcpy(dirs[n++], base.c_str(), base.size() + 1);
    };
    char *profile = getenvUTF8(HOST_USER_PROFILE_VARIABLE);
    if (profile != nullptr) {
        std::string base = join(join(profile, "tavix"), "toolbox");
        add(join(base, TOOLBOX_YEAR_FOLDER));
        add(base);
        std::free(profile);
    }
    if (root != nullptr && root[0] != 0) {
        std::string base = join(root, "toolbox");
        add(join(base, TOOLBOX_YEAR_FOLDER));
        add(base);
    }
    return dirs;
}

extern "C" void FreeToolboxBaseDirs(char **dirs)
{
    if (dirs == nullptr)
        return;
    for (char **d = dirs; *d; d++)
        std::free(*d);
    std::free(dirs);
}

extern "C" char *ScanToolboxDir(const char *base, const char *binFolder, char *list, size_t *capacity,
                                const char *separator)
{
    int count = 0;
    char **entries = ListDirectory(base, &count);
    if (entries == nullptr)
        return list;
    for (int i = 0; i < count && list != nullptr; i++) {
        const char *name = entries[i];
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        std::string toolbox = join(base, name);
        if (!is_directory(toolbox) || exists(toolbox + "/" + kDisableMarker))
            continue;
        std::string bin = join(toolbox, binFolder);
        // A folder whose path holds the separator cannot be one element of
        // the list: it would read as two folders, the second one relative to
        // whatever the working folder is when a library is looked for.
        if (!is_directory(bin) || (separator[0] != 0 && bin.find(separator) != std::string::npos))
            continue;
        if (!exists(bin + "/" + kOverrideMarker))
            list = place(list, capacity, bin, separator, false);
        else if (!(std::strcmp(name, kYearOnlyOverride) == 0 && ends_with(base, "toolbox")))
            list = place(list, capacity, bin, separator, true);
    }
    for (int i = 0; i < count; i++)
        std::free(entries[i]);
    std::free(entries);
    return list;
}

extern "C" char *BuildToolboxPath(const char *root, const char *binFolder, const char *separator)
{
    size_t capacity = 1024;
    char *list = static_cast<char *>(std::calloc(capacity, 1));
    char **bases = ToolboxBaseDirs(root);
    if (bases == nullptr) {
        std::free(list);
        return nullptr;
    }
    for (char **b = bases; *b && list != nullptr; b++)
        list = ScanToolboxDir(*b, binFolder, list, &capacity, separator);
    FreeToolboxBaseDirs(bases);
    return list;
}

extern "C" void SetupToolboxPath(const char *root, const char *, int *argc, char **argv)
{
    bool removed = false;
    for (int i = 1; i < *argc;) {
        if (std::strcmp(argv[i], kEnvSetup) == 0) {
            std::memmove(argv + i, argv + i + 1, (size_t)(*argc - i) * sizeof(char *));
            (*argc)--;
            removed = true;
        } else {
            i++;
        }
    }
    if (removed)
        return;
    bool libraryFolder = false, toolboxes = false;
    for (int i = 1; i < *argc; i++) {
        libraryFolder = libraryFolder || names_library_folder(argv[i]);
        toolboxes = toolboxes || asks_for_toolboxes(argv[i]);
    }
    if (libraryFolder && !toolboxes)
        return;
    char *list = BuildToolboxPath(root, HOST_BIN_FOLDER, HOST_PATH_LIST_SEPARATOR);
    if (list != nullptr && list[0] != 0) {
        char *old = getenvUTF8("PATH");
        std::string value = std::string("PATH=") + (old && old[0] ? std::string(old) + HOST_PATH_LIST_SEPARATOR : "") + list;
        std::free(old);
        putenvUTF8(value.c_str());
    }
    std::free(list);
}

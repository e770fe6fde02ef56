/*
 * Fixture file operations on std::filesystem, whose errors land in an error_code instead of being
 * thrown.
 */
#include "host/testing.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

static fs::path utf8_path(const std::string &p)
{
    // char8_t text is read as UTF-8; plain char would use Windows' narrow code page.
    return fs::path(std::u8string(p.begin(), p.end()));
}

void hosttest_remove_tree(const std::string &path)
{
    if (path.empty()) return; /* a fixture whose folder was never made */
    std::error_code ec;
    fs::remove_all(utf8_path(path), ec);
}

bool hosttest_copy_file(const std::string &from, const std::string &to)
{
    std::error_code ec;
    // On error this returns false, so ec needs no check.
    return fs::copy_file(utf8_path(from), utf8_path(to), fs::copy_options::overwrite_existing, ec);
}

bool hosttest_symlink(const std::string &target, const std::string &link)
{
    std::error_code ec;
    fs::create_symlink(utf8_path(target), utf8_path(link), ec);
    return !ec;
}

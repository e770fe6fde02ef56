/*
 * Takes the home directory from HOME; unset or empty counts as none and leaves home untouched.
 */
#include "host/home.h"

#include <cstdlib>

bool host_home_directory(std::string &home)
{
    const char *value = std::getenv("HOME");
    if (value == nullptr || *value == 0)
        return false;
    home = value;
    return true;
}

/*
** The user's home folder: HOMEDRIVE followed by HOMEPATH on Windows, HOME on
** POSIX (where the Windows pair is not set).
*/
#ifndef TAVIX_HOST_HOME_H
#define TAVIX_HOST_HOME_H

#include <string>

/* Stores the folder (UTF-8) and returns true, or false when the variables
** are unset or empty. */
bool host_home_directory(std::string &home);

#endif

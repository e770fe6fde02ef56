/*
** Names that differ between the two hosts: the separator of paths, whether
** file names that differ only in letter case name one file, the
** installation's bin folder, the engine library's file name and the
** platform's name in the interface version (the POSIX counterparts of the
** Windows names), chosen by host and word size.
*/
#ifndef TAVIX_HOST_PLATFORM_H
#define TAVIX_HOST_PLATFORM_H

#include <stdint.h>

#if defined(_WIN32)
#define HOST_IS_WINDOWS 1
#define HOST_DIR_SEPARATOR '\\'
#define HOST_FILE_NAMES_FOLD_CASE 1
#define HOST_PROGRAM_SUFFIX ".exe"
#define HOST_ENGINE_LIBRARY "tavix.dll"
#define HOST_DEFAULT_INSTALL_ROOT "c:\\Program Files\\Tavix 2026"
#define HOST_PATH_LIST_SEPARATOR ";"
#define HOST_USER_PROFILE_VARIABLE "USERPROFILE"
#if UINTPTR_MAX == 0xffffffffu
#define HOST_BIN_FOLDER "bin.win"
#define HOST_PLATFORM_TEXT "IBM INTEL NT"
#else
#define HOST_BIN_FOLDER "bin.X86_64_WINDOWS"
#define HOST_PLATFORM_TEXT "X86 64 WINDOWS"
#endif
#else
#define HOST_IS_WINDOWS 0
#define HOST_DIR_SEPARATOR '/'
#define HOST_FILE_NAMES_FOLD_CASE 0
#define HOST_PROGRAM_SUFFIX ""
#define HOST_ENGINE_LIBRARY "libtavix.so"
/* The Windows default names a drive; the POSIX counterpart is a system folder. */
#define HOST_DEFAULT_INSTALL_ROOT "/opt/Tavix 2026"
#define HOST_PATH_LIST_SEPARATOR ":"
/* The user's own folder; POSIX has no profile variable of that name. */
#define HOST_USER_PROFILE_VARIABLE "HOME"
#if UINTPTR_MAX == 0xffffffffu
#define HOST_BIN_FOLDER "bin.IBM_INTEL_LINUX"
#define HOST_PLATFORM_TEXT "IBM INTEL LINUX"
#else
#define HOST_BIN_FOLDER "bin.X86_64_LINUX"
#define HOST_PLATFORM_TEXT "X86 64 LINUX"
#endif
#endif

#endif

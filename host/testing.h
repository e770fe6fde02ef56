/*
** Test-only calls that prepare fixtures the way the system itself would,
** without the wrappers under test: files and directories created by their
** UTF-16 name on Windows (the independent form of the UTF-8 name), the
** environment, registry values, links, copies, and waiting for a child.
** Linked into tests only (tavix_host_testing).
*/
#ifndef TAVIX_HOST_TESTING_H
#define TAVIX_HOST_TESTING_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/spawn.h"

/* A new empty directory under the system's temporary folder (UTF-8). */
std::string hosttest_temp_dir();

/* Creates a directory or a file holding content; Windows names it by utf16,
** POSIX by utf8. */
bool hosttest_make_dir(const char *utf8, const char16_t *utf16);
bool hosttest_make_file(const char *utf8, const char16_t *utf16, const std::string &content);

/* Whether something exists under that name, asked the same way (Windows
** converts utf8 when utf16 is null). */
bool hosttest_exists(const char *utf8, const char16_t *utf16);

/* Removes a tree, ignoring what is not there. */
void hosttest_remove_tree(const std::string &path);

/* Copies a file with its permissions. */
bool hosttest_copy_file(const std::string &from, const std::string &to);

/* A symbolic link; false where links cannot be made. */
bool hosttest_symlink(const std::string &target, const std::string &link);

/* Sets (value not null) or removes a variable, for this process and for the
** children it starts; an empty value stays set. */
void hosttest_set_env(const char *name, const char *value);

/* Writes (data not null) or deletes a string value of a key under the local
** machine; false where there is no registry. */
bool hosttest_set_registry(const char *key, const char *value, const char *data);

/* The program's arguments as UTF-8, as the system passed them. */
std::vector<std::string> hosttest_arguments(int argc, char **argv);

/* A pipe whose ends a child may inherit, as the numbers CreateProcessUTF8
** takes in its keep list: descriptors on POSIX, inheritable handles on
** Windows. */
bool hosttest_pipe(int ends[2]);

/* Closes an end made by hosttest_pipe. */
bool hosttest_close_pipe_end(int end);

/* Closes a descriptor of the C library. */
bool hosttest_close_descriptor(int fd);

/* Whether a pipe end or a file of that number (as hosttest_file_number
** gives it) is open in this process. */
bool hosttest_descriptor_open(int end);

/* The number a child would know an open file by, as a keep list or
** hosttest_descriptor_open takes it: the descriptor on POSIX, the system
** handle on Windows. */
int hosttest_file_number(FILE *f);

/* Waits for a child started by CreateProcessUTF8 and releases it; its exit
** status, or -1. */
int hosttest_wait(HostProcessInfo *info);

/* Bytes the C library's allocator has handed out and not yet taken back, as
** the allocator itself counts them (the sanitizer's count under ASan), so
** that a test sees an allocation whose pages were never touched; -1 where
** the allocator cannot tell. */
long long hosttest_heap_in_use();

/* Makes writes that would take a file of this process past bytes fail (the
** file-size limit, its signal ignored), as a full disk would; a negative
** value lifts the limit again. False where no such limit exists. */
bool hosttest_limit_file_size(long long bytes);

/* Has the system reap this process's children as they end (SIGCHLD
** ignored), as some embedding programs do, or no longer; false where
** children are not reaped at all (Windows). */
bool hosttest_children_reaped_by_system(bool on);

/* Has another thread interrupt the calling thread with a signal every
** periodMs for forMs (its handler does nothing), as the timer or profiler
** of an embedding program does: each one breaks off a wait in progress.
** hosttest_interruptions_stop ends them early, waits for that thread and
** puts the signal's disposition back. False where signals do not break
** off waits (Windows). */
bool hosttest_interruptions_start(int periodMs, int forMs);
void hosttest_interruptions_stop();

/* Sets a file's time of last change and of last access to seconds since
** 1970 (UTC), as an archive unpacked from elsewhere or a clock set ahead
** leaves them. False when the system cannot record that time. */
bool hosttest_set_file_time(const std::string &path, long long seconds);

/* Makes standard input a terminal of this process's own, in raw mode, with
** the real one kept aside; hosttest_terminal_type types bytes into it, and
** hosttest_terminal_input_end puts standard input back. False where console
** input is not read from a file (Windows). */
bool hosttest_terminal_input_begin();
bool hosttest_terminal_type(const std::string &bytes);
void hosttest_terminal_input_end();

/* Closes the standard streams in mask (1 input, 2 output, 4 error), as a
** program started without them finds them, keeping copies aside (standard
** output and error flushed first); hosttest_reopen_standard_streams puts
** them back. False where a process's standard streams are handles that its
** files and sockets never take the place of (Windows). */
bool hosttest_close_standard_streams(int mask);
void hosttest_reopen_standard_streams();

/* SIGINT's disposition as a text that tells handler, flags and mask apart
** (on Windows the handler alone), to see that a call left it as it was. */
std::string hosttest_interrupt_disposition();

/* Installs for SIGINT, as an embedding program may, a handler that takes
** three arguments, with a mask of its own, or (off) the default again;
** false where handlers take one argument only (Windows). */
bool hosttest_interrupt_handler_with_info(bool on);

/* Sets the mask of permissions that files this process creates are kept
** from, as a user's login sets it; the mask it had. Windows has one of its
** own C library's, which only the read-only bit obeys. */
int hosttest_set_umask(int mask);

/* From here on, calls that change a file's mode fail (EPERM), so that a
** file keeps the mode it was made with: what anyone could open it with
** before the mode was narrowed. It cannot be undone, so it belongs in a
** child (a death test). False, with nothing changed, where the system
** cannot refuse the calls (Windows, whose files take their folder's access
** list; an emulator that does not pass the filter on). */
bool hosttest_refuse_mode_changes();

/* Runs f with the file rights of an ordinary user, so that a permission
** binds as it binds a user: as it is when this process has no more; under
** the POSIX superuser, with the effective user and group of "nobody" for
** the call (put back after it). Windows runs f as it is. False, with f not
** run, where no ordinary user can be had. */
bool hosttest_as_ordinary_user(const std::function<void()> &f);

/* An anonymous scratch file open for update, gone once closed. The C
** library's own tmpfile on Windows names its files from a per-process
** counter in the drive's root, so test programs running side by side take
** the same names and one of them gets null; this one never collides. */
FILE *hosttest_tmpfile();
#endif

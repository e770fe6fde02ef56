/*
** Text files that people keep and edit (the command history): opened in
** the system's text mode, so that lines end the way the system's editors
** expect (CR LF on Windows, LF on POSIX), and replaced whole.
**
** A file is replaced by writing a new one beside it and renaming that over
** it: a save that fails or is cut short leaves the old file as it was, and
** a reader never sees half a file. The new file is made in the folder of
** the file a symbolic link points to, so the link stays and the file it
** names gets the text; but a link that another user put in a folder
** everyone may write is not followed (the system's own rule where it guards
** links), since it would lead the text into a file of that user's choosing,
** and a file that another user put there is not replaced (the rule where
** the system guards files), since the new file would take its mode, open to
** that user.
** Failures leave errno set, for host_error_text.
**
** Replacing stays within what writing to the name could do: a file that
** may not be written is refused, as an open for writing would refuse it,
** rather than renamed over; and what is not a file of its own (a device
** such as the null device, a pipe) takes the text itself, as renaming over
** it would put a plain file in its place. Nor does it do less: a file that
** may be written in a folder that takes no new file from the user is
** written where it is, without the whole-or-nothing of a rename. (Windows
** refuses both renames itself: a read-only file, and a device name, are
** never replaced there.)
*/
#ifndef TAVIX_HOST_TEXTFILE_H
#define TAVIX_HOST_TEXTFILE_H

#include <stdio.h>

#include <string>

/* fopen by UTF-8 name; mode is "r", "w" or "a". Writing is in text mode;
** reading gives the bytes as they are, CR LF line ends included, since the
** Windows run-time's text mode ends a file at its first Ctrl-Z byte. A
** named pipe with no writer reads as empty instead of waiting for one.
** Null on failure. */
FILE *host_text_open(const char *path, const char *mode);

/* Creates a new, uniquely named text file for writing in the folder of the
** file path names, with the permissions that file has when it exists, and
** else readable and writable by its owner only (what a user typed is no one
** else's to read). Stores the new file's name in temp and the name to
** rename it to in target; temp is left empty when the stream writes into
** what path names itself (a device, a pipe, a file in a folder that takes
** no new file), with nothing to rename. Null on failure. */
FILE *host_text_create_beside(const char *path, std::string &temp, std::string &target);

/* Opens the session log (the console text, typed lines and all) by UTF-8
** name, for writing from its start ("w") or for appending ("a"), as fopen
** does, except that a file it creates is readable and writable by its owner
** only (a file that is there keeps its permissions), and that a named pipe
** with nothing reading it is refused rather than waited on. Null on
** failure. */
FILE *host_log_open(const char *path, const char *mode);

/* The name of a new file beside target: target's name with ".tmp" and the
** three numbers after it. A long name is cut (at a character boundary) so
** that the new name stays within the 255 bytes a folder entry may hold,
** where the name itself fits. */
std::string host_text_temp_name(const std::string &target, unsigned long long process, unsigned long long counter,
                                unsigned long long clock);

/* Renames from to to, replacing a file of that name; 0, or -1. */
int host_rename_replacing(const char *from, const char *to);

/* The system's text for an errno value. */
std::string host_error_text(int error);

#endif

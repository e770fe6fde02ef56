/*
** What the preprocessor's files share: the macro table's insertion, the
** error path and the character classes of a line.
*/
#ifndef TAVIX_TAVIXTERM_PREPROCESSOR_INTERNAL_H
#define TAVIX_TAVIXTERM_PREPROCESSOR_INTERNAL_H

#include <stddef.h>

#include <string>

#include "tavixterm/preprocessor.h"

namespace pp {

inline bool isBlank(int c) { return c == ' ' || c == '\t'; }
inline bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// What the parser takes into one name (bytes 128-255 are letters of names
// to it, and '?' may follow the first character): the expansion scan reads
// whole names so, or a macro T would be expanded inside a longer name: T
// after the UTF-8 bytes of a Greek capital delta, or in "T?". c is a byte
// value, 0..255.
inline bool startsName(int c) { return isLetter(c) || c == '_' || c >= 128; }
inline bool continuesName(int c) { return startsName(c) || (c >= '0' && c <= '9') || c == '?'; }
// A $define name likewise holds non-ASCII letters, so that the macro is the
// name the scan meets, not its ASCII start with the rest made its body.
inline bool isNameChar(int c) { return startsName(c) || (c >= '0' && c <= '9'); }

// Empties the top source's line, so that nothing of it reaches the parser,
// and hands the message to userror; 0 when userror returns.
int fail(InputContext *context, const char *message);
inline int fail(InputContext *context, const std::string &message) { return fail(context, message.c_str()); }

// Puts a macro in the table. With replace set an existing macro of the
// name is simply replaced; otherwise it must have the same body and
// parameters. Empty on success, else the message.
std::string define(InputContext *context, const std::string &name, const std::string &body,
                   const char *parameters, bool replace);
// Removes the named macro, if there is one.
void undefine(InputContext *context, const char *name, size_t length);

// Expands the macros of an ordinary, active line in the top source.
int expandLine(InputContext *context);

} // namespace pp

#endif

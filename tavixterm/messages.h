/*
** The text of the kernel's errors and warnings. A message arrives as
** (kind or procedure, template, arguments...); formatMessage fills the
** template's placeholders with the arguments printed as language text and
** puts the prefix ("Error", "Warning", ...) and the procedure in front;
** msgWrap then breaks the text at blanks to fit the screen.
**
** One argument may print to something huge (a long sum, a matrix): each is
** cut at four screen widths and ends in "...", so that the rest of the
** message still shows. With no screen width nothing bounds it (a shared
** part prints at every use: a few nodes can be text without end), so an
** interrupt that comes while it prints cuts it in the same way; one that
** came before leaves it, for the message may be the kernel's answer to it.
*/
#ifndef TAVIX_TAVIXTERM_MESSAGES_H
#define TAVIX_TAVIXTERM_MESSAGES_H

#include <stdint.h>

#include "core/dag.h"

/* One message being built, on the caller's stack. */
typedef struct MessageText {
    char *text;           /* LongString */
    int argumentCount;    /* characters written for the argument being printed */
    int cap;              /* 1: arguments are cut at four screen widths */
    int interruptible;    /* 1: an interrupt that comes while an argument
                             prints cuts it */
} MessageText;

#ifdef __cplusplus
extern "C" {
#endif

void msgInit(MessageText *message);
/* Appends prefix ", " (when prefix is given), "(in f) " for a kind that is
   no non-negative integer, the filled template and a line feed. */
void formatMessage(MessageText *message, ALGEB payload, const char *prefix);
/* Breaks lines at blanks so that they fit width columns where a blank
   allows; width 0 or less leaves the text. */
void msgWrap(MessageText *message, int64_t width);
void msgDispose(MessageText *message);
/* The printer's callbacks for the arguments (user data: the message). */
void msgAppendChar(void *message, int ch);
void msgPrintError(void *message, const char *text);

#ifdef __cplusplus
}

#include <string>

/* A template that the formatter shows as the text itself, each percent sign
   doubled: for a text that is no template (one of our own, or one holding
   words from a script), whose "%1" or "%%" must not be filled in. */
std::string msgLiteralTemplate(const char *text);
#endif

#endif

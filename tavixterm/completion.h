/*
** Command completion at the console: the word before the cursor goes to the
** kernel as a completion statement, and its reply is typed ahead into the
** key queue (Tab) or listed one completion per line (Ctrl-T).
**
** The statement is evaluated through ttyCompletionEvaluate, the callback
** loop's evaluation unless a test puts a scripted kernel there; empty, every
** request goes without a reply, which the editor answers with the bell, as
** it does for a kernel that does not answer.
*/
#ifndef TAVIX_TAVIXTERM_COMPLETION_H
#define TAVIX_TAVIXTERM_COMPLETION_H

#include "connection/kernel.h"

/* Longest word looked at, and the longest one that is sent. */
enum { COMPLETION_WORD_MAX = 999, COMPLETION_SEND_MAX = 964 };

/* The request a reply is written into: the text handler's data. */
typedef struct CompletionRequest {
    int replied;
    int listMode;
} CompletionRequest;

/* Evaluates a statement, handing the kernel's text output to
   ttyCompletionText with the request as its data; 1 when it was evaluated. */
typedef int (*CompletionEvaluator)(TavixKernel *kernel, const char *statement, CompletionRequest *request);

#ifdef __cplusplus
extern "C" {
#endif

extern CompletionEvaluator ttyCompletionEvaluate;

/* Completes the word of ttyEditor's line that ends at end: 1 when the kernel
   replied. */
int ttyComplete(int end, int listMode);

/* The text handler of a completion statement (data: a CompletionRequest). */
void ttyCompletionText(void *request, int kind, const char *text);

#ifdef __cplusplus
}
#endif

#endif

/*
** Keys of the console: one key code per key press, navigation keys mapped
** to the control characters the line editor knows, and a type-ahead queue
** that the kernel poll fills while a statement runs, so that nothing typed
** during a long computation is lost.
**
** The queue is a ring of one 64-bit cell per key that doubles when full by
** copying itself into both halves of the new ring and moving the read index
** up by the old size: the unread keys stay in order without rearranging,
** and the write index stays where it is.
*/
#ifndef TAVIX_TAVIXTERM_KEYS_H
#define TAVIX_TAVIXTERM_KEYS_H

#include <stdint.h>

/* The ring's first size. */
enum { KEY_QUEUE_FIRST_CAPACITY = 1019 };

/* Keys with a meaning of their own here. */
enum { TTY_KEY_CTRL_C = 3, TTY_KEY_CTRL_F = 6, TTY_KEY_LF = 10, TTY_KEY_CR = 13, TTY_KEY_CTRL_P = 16,
       TTY_KEY_CTRL_UNDERSCORE = 31 };

typedef struct KeyQueue {
    int64_t *cells;
    int capacity;
    int count;
    int readIndex;
    int writeIndex;
} KeyQueue;

#ifdef __cplusplus
extern "C" {
#endif

/* The type-ahead queue of the run. */
extern KeyQueue ttyKeyQueue;

/* Reads one console input record, waiting for it: the key's character, the
   control character of a navigation key, 0 for anything else, -1 when the
   console cannot be read. */
int ttyReadKeyEvent(void);

/* Appends a key; a key that finds no memory is dropped. */
void keyQueuePush(int key);

/* The next key for the line editor and the pager: the oldest queued one
   (CR given as LF), else one read from the console. -1 when the console
   cannot be read any more (its end: nothing else will come). */
int ttyNextKey(void);

/* Whether ttyNextKey has met the console's end. */
int ttyConsoleEnded(void);

/* Whether ttyNextKey waits for a key at the console, with nothing else
   under way (what a signal handler may ask). */
int ttyWaitingForKey(void);

/* The kernel poll: moves the keys typed so far into the queue without
   waiting; Ctrl-_ empties the queue and asks for an interrupt (true). */
int ttyPollKeys(void);

/* Types ahead Ctrl-P and n-2 Ctrl-F: the previous history line with the
   cursor n-2 places from its start. */
void keyQueueRecall(int n);

#ifdef __cplusplus
}
#endif

#endif

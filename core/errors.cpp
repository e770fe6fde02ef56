/*
** The error-procedure stack, userror and the two fatal exits.
*/
#include "core/errors.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/process.h"

struct ErrorEntry {
    ErrorProc procedure;
    void *data;
};

/* 64 entries in place; deeper nesting moves the entries to the heap rather
   than writing past the end. */
struct ErrorProcStack {
    int32_t depth;
    int32_t capacity;
    ErrorEntry *entries;   /* null: the entries in place */
    ErrorEntry fixed[ERROR_PROC_STACK_ENTRIES];
};

static ErrorProcStack g_static;
static bool g_local;
static pthread_key_t g_key;

static void destroy_stack(void *p)
{
    ErrorProcStack *s = static_cast<ErrorProcStack *>(p);
    free(s->entries);
    free(s);
}

void initLocalProcStack(void)
{
    if (!g_local && pthread_key_create(&g_key, destroy_stack) == 0)
        g_local = true;
}

static ErrorProcStack *stack(void)
{
    if (!g_local)
        return &g_static;
    ErrorProcStack *s = static_cast<ErrorProcStack *>(pthread_getspecific(g_key));
    if (!s) {
        s = static_cast<ErrorProcStack *>(calloc(1, sizeof(ErrorProcStack)));
        if (!s)
            notimpl("out of memory");
        pthread_setspecific(g_key, s);
    }
    return s;
}

static ErrorEntry *entries(ErrorProcStack *s)
{
    return s->entries ? s->entries : s->fixed;
}

void PushParamErrorProc_e(ErrorProc procedure, void *data)
{
    ErrorProcStack *s = stack();
    int32_t cap = s->entries ? s->capacity : ERROR_PROC_STACK_ENTRIES;
    if (s->depth >= cap) {
        ErrorEntry *grown = static_cast<ErrorEntry *>(malloc(sizeof(ErrorEntry) * (size_t)cap * 2));
        if (!grown)
            notimpl("out of memory");
        memcpy(grown, entries(s), sizeof(ErrorEntry) * (size_t)cap);
        free(s->entries);
        s->entries = grown;
        s->capacity = cap * 2;
    }
    entries(s)[s->depth++] = ErrorEntry{procedure, data};
}

void PopErrorProc_e(void)
{
    ErrorProcStack *s = stack();
    if (s->depth > 0)
        s->depth--;
}

int ErrorProcDepth(void)
{
    return stack()->depth;
}

ALGEB userror(const char *message)
{
    ErrorProcStack *s = stack();
    if (s->depth == 0) {
        /* Nobody asked to hear of errors here: report the message and let
           the raiser continue with its fallback value. */
        static const char prefix[] = "Error, ";
        host_write(HOST_STDERR, prefix, sizeof prefix - 1);
        host_write(HOST_STDERR, message, strlen(message));
        host_write(HOST_STDERR, "\n", 1);
        return 0;
    }
    ErrorEntry e = entries(s)[s->depth - 1];
    return e.procedure(message, e.data);
}

ALGEB _userror2(const char *format, const char *argument)
{
    char buffer[USERROR2_MESSAGE_MAX + 1];
    /* The argument often comes from outside (option names and values from
       the kernel): it is cut, never written past the buffer. */
    snprintf(buffer, sizeof buffer, format, argument);
    return userror(buffer);
}

static void write_line(const char *prefix, const char *text)
{
    host_write(HOST_STDERR, prefix, strlen(prefix));
    host_write(HOST_STDERR, text, strlen(text));
    host_write(HOST_STDERR, "\n", 1);
}

void FatalError(const char *text)
{
    write_line("Fatal error: ", text);
    host_exit(-1);
}

void notimpl(const char *text)
{
    write_line("tavix: system error, ", text);
    host_exit(1);
}

/*
** Stream-handler tables: which function handles each kernel stream (PRINT,
** RESULT, WARN, STATUS, HELP, a GUI stream ...).
**
** A table has a main map from stream name to handler, a second map for
** generic named streams whose handlers also receive the name, a default
** handler and a generic handler. Names are copied into the table's own
** memory, so a caller may pass a temporary text.
**
** Every operation that takes a table uses the process-wide default table
** when it is given null; with no default table it does nothing and fails.
*/
#ifndef TAVIX_CONNECTION_STREAMTABLE_H
#define TAVIX_CONNECTION_STREAMTABLE_H

#include "core/dag.h"
#include "core/keytable.h"

/* (data, arguments) -> answer; output handlers answer the NULL expression. */
typedef ALGEB (*StreamHandler)(void *data, ALGEB arguments);
/* (data, stream name, arguments) -> answer */
typedef ALGEB (*NamedStreamHandler)(void *data, const char *name, ALGEB arguments);

typedef struct StreamTable {
    KeyTable *main;                     /* name -> StreamHandler */
    KeyTable *generic;                  /* GNStreamTable: name -> NamedStreamHandler, or null */
    StreamHandler defaultHandler;
    NamedStreamHandler genericHandler;
} StreamTable;

/* Bucket counts are powers of two from 16 up to this. */
enum { STREAM_TABLE_MAX_BUCKETS = 1 << 30 };
enum { GN_STREAM_TABLE_BUCKETS = 128 };

#ifdef __cplusplus
extern "C" {
#endif

/* The default table, null until CreateDefaultStreamTable; other parts test
   it to learn whether a front end has set up its handlers. */
FRONTCORE_API extern StreamTable *DefaultStreamTable;

FRONTCORE_API SWORD StreamNameHash(ALGEB name, SWORD buckets);
/* The bucket count of a new table: the smallest power of two that is at
   least 16 and at least min(requested, STREAM_TABLE_MAX_BUCKETS). */
SWORD StreamTableBuckets(SWORD requested);
FRONTCORE_API int StreamNameEqual(ALGEB a, ALGEB b);

FRONTCORE_API StreamTable *CreateDefaultStreamTable(SWORD buckets);
/* A table of the caller's (free it with DeleteStreamTable); null when
   memory runs out. */
FRONTCORE_API StreamTable *NewStreamTable(SWORD buckets);
FRONTCORE_API void DeleteStreamTable(StreamTable *table);
FRONTCORE_API void DeleteDefaultStreamTable(void);

/* Insert or replace; the result is the table's copy of the name, or null
   when there is no table. */
FRONTCORE_API const char *AddStreamHandler(StreamTable *table, const char *name, StreamHandler handler);
FRONTCORE_API const char *AddGNStreamHandler(StreamTable *table, const char *name,
                                             NamedStreamHandler handler);
/* With a handler as AddStreamHandler (the name copy as a word); with null the
   name is removed: 1 when it was there, else 0. */
FRONTCORE_API ALGEB ReplaceStreamHandler(StreamTable *table, const char *name, StreamHandler handler);
FRONTCORE_API StreamHandler LookUpStreamHandler(StreamTable *table, const char *name);
FRONTCORE_API StreamTable *SetDefaultStreamHandler(StreamTable *table, StreamHandler handler);
FRONTCORE_API StreamTable *SetGenericStreamHandler(StreamTable *table, NamedStreamHandler handler);

/* Hands arguments to the handler of name (null name: "PRINT"), trying in
   order the main map, the generic-name map, the default handler, the generic
   handler and the PRINT handler; with none of them, userror "no PRINT stream
   handler installed" and null. */
FRONTCORE_API ALGEB DispatchStream(StreamTable *table, const char *name, ALGEB arguments, void *data);
/* The same after dropping a leading "INTERFACE_" from name. */
FRONTCORE_API ALGEB DispatchInterfaceStream(StreamTable *table, const char *name, ALGEB arguments,
                                            void *data);
/* Dispatches an expression as the kernel wraps it: INTERFACE_name(args),
   where a one-argument RESULT or PRINT may wrap a further stream call. */
FRONTCORE_API ALGEB StreamDAG(StreamTable *table, ALGEB expression, void *data);

#ifdef __cplusplus
}
#endif

#endif

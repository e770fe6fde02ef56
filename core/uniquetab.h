/*
** The unique tables: one NAME and one STRING node per text, so that names
** and strings compare by address.
**
** The tables in force are the global ones of lumoEngineState, or each
** thread's own pair after initLocalTables. Nodes are made in the current
** expression area.
*/
#ifndef TAVIX_CORE_UNIQUETAB_H
#define TAVIX_CORE_UNIQUETAB_H

#include "core/dag.h"

/* Buckets of every unique table the core makes. */
enum { UNIQUE_TABLE_BUCKETS = 512 };

/* What a lookup found: the node (0 when none) and whether there was one. */
typedef struct UniqueLookup {
    ALGEB node;
    ALGEB found;
} UniqueLookup;

/* These keep C++ linkage, as front ends have always linked them. */
FRONTCORE_API ALGEB naminstall(const char *text);
FRONTCORE_API ALGEB strinstall(const char *text);
FRONTCORE_API ALGEB getNametab(void);
FRONTCORE_API ALGEB getStrtab(void);
FRONTCORE_API void initLocalTables(void);
FRONTCORE_API void clearLocalTables(void);

/* A new empty unique table (512 buckets, marked unique) in the current area. */
ALGEB NewUniqueTable(void);

/* The name and string tables in force, as a pair that a caller sets aside
   while tables of its own are in force and then puts back. */
typedef struct UniqueTables {
    ALGEB nametab;
    ALGEB strtab;
} UniqueTables;
/* Puts tables in force (the calling thread's own after initLocalTables);
   returns the pair that was in force. */
UniqueTables SwapUniqueTables(UniqueTables tables);
/* The unique NAME (name true) or STRING of the NUL-terminated text of n
   characters, for callers that know the length. */
ALGEB InstallCounted(const char *text, size_t n, bool name);

#ifdef __cplusplus
extern "C" {
#endif

/* type is a header type value: HDR(NAME) (or the id NAME) gives a NAME,
   anything else a STRING. */
FRONTCORE_API ALGEB InstallText(const char *text, ALGEB type);
FRONTCORE_API ALGEB InstallUnique(ALGEB hash, const char *text, ALGEB type, ALGEB table);
FRONTCORE_API ALGEB InstallNode(ALGEB node);
FRONTCORE_API UniqueLookup *NametabLookup(UniqueLookup *result, const char *text);
FRONTCORE_API UniqueLookup *StrtabLookup(UniqueLookup *result, const char *text, ALGEB hash);

#ifdef __cplusplus
}
#endif

#endif

/*
** The unique name and string tables.
*/
#include "core/uniquetab.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "core/constants.h"
#include "core/hashtab.h"
#include "core/memarea.h"

/* ------------------------------------------------------ tables in force */

/* A thread's own tables, string table first. */
struct LocalTables {
    ALGEB strtab;
    ALGEB nametab;
};

static bool g_localTables;
static pthread_key_t g_tablesKey;

static void free_local_tables(void *p) { free(p); }

void initLocalTables(void)
{
    if (!g_localTables && pthread_key_create(&g_tablesKey, free_local_tables) == 0)
        g_localTables = true;
}

static LocalTables *local_tables(void)
{
    LocalTables *t = static_cast<LocalTables *>(pthread_getspecific(g_tablesKey));
    if (!t) {
        t = static_cast<LocalTables *>(calloc(1, sizeof(LocalTables)));
        if (!t)
            MemoryExhausted();
        pthread_setspecific(g_tablesKey, t);
    }
    return t;
}

void clearLocalTables(void)
{
    if (g_localTables)
        memset(local_tables(), 0, sizeof(LocalTables));
}

ALGEB NewUniqueTable(void)
{
    ALGEB t = newhashtab(UNIQUE_TABLE_BUCKETS);
    SetHeaderBit(t, HB_UNIQUE);
    return t;
}

/* The table slot in force for names (or strings). */
static ALGEB *table_slot(bool names)
{
    if (g_localTables) {
        LocalTables *t = local_tables();
        return names ? &t->nametab : &t->strtab;
    }
    return names ? &lumoEngineState.nametab : &lumoEngineState.strtab;
}

ALGEB getNametab(void)
{
    ALGEB *slot = table_slot(true);
    if (g_localTables && !*slot)
        *slot = NewUniqueTable();
    return *slot;
}

ALGEB getStrtab(void)
{
    ALGEB *slot = table_slot(false);
    if (g_localTables && !*slot)
        *slot = NewUniqueTable();
    return *slot;
}

/* The table to install into: made when none is in force yet, so that an
   install before InitializeOpenTavixAPI cannot follow a null table. */
static ALGEB install_table(bool names)
{
    ALGEB *slot = table_slot(names);
    if (!*slot)
        *slot = NewUniqueTable();
    return *slot;
}

/* ---------------------------------------------------------- installing */

static bool is_env_name(const char *text) { return strncmp(text, "_Env", 4) == 0; }

static void mark_unique(ALGEB node)
{
    SetHeaderBit(node, HB_UNIQUE);
    if (DAGTypeOf(node) == NAME && is_env_name(NodeText(node)))
        SetHeaderBit(node, HB_ENV);
}

/* The node of the text among the pairs of key `hash`, or 0. */
static ALGEB find_text(ALGEB hash, const char *text, ALGEB table)
{
    ALGEB *pair = search(hash, table);
    if (pair == HASH_NOT_FOUND)
        return 0;
    /* the rest of the chain: search gives its first pair with the key */
    for (; pair[0] != 0; pair += 2)
        if (pair[0] == hash && IsNode(pair[1]) && strcmp(NodeText(pair[1]), text) == 0)
            return pair[1];
    return 0;
}

ALGEB InstallUnique(ALGEB hash, const char *text, ALGEB type, ALGEB table)
{
    ALGEB found = find_text(hash, text, table);
    if (found)
        return found;
    size_t n = strlen(text);
    ALGEB node = newl1(type | (3 + TextWords(n)));
    ALGEB *w = DAGWords(node);
    w[2] = GetNULL();
    memcpy(w + 3, text, n);
    if (DAGTypeOf(node) == NAME)
        mark_unique(node);
    hashinsert(hash, node, table);
    return node;
}

ALGEB InstallText(const char *text, ALGEB type)
{
    /* the plain type id is taken for the header type value too */
    bool names = type == HDR(NAME) || type == NAME;
    return InstallUnique(hashstring(text), text, names ? HDR(NAME) : HDR(STRING), install_table(names));
}

ALGEB naminstall(const char *text) { return InstallText(text, HDR(NAME)); }

ALGEB strinstall(const char *text) { return InstallText(text, HDR(STRING)); }

ALGEB InstallNode(ALGEB node)
{
    /* Only texts have a place in the unique tables. */
    if (!IsNode(node) || (DAGTypeOf(node) != NAME && DAGTypeOf(node) != STRING))
        return node;
    bool names = DAGTypeOf(node) == NAME;
    ALGEB table = install_table(names);
    const char *text = NodeText(node);
    ALGEB hash = hashstring(text);
    ALGEB found = find_text(hash, text, table);
    if (found)
        return found;
    mark_unique(node);
    hashinsert(hash, node, table);
    return node;
}

/* ------------------------------------------------------------- lookups */

static UniqueLookup *lookup(UniqueLookup *result, const char *text, ALGEB hash, ALGEB table)
{
    result->node = IsNode(table) ? find_text(hash ? hash : hashstring(text), text, table) : 0;
    result->found = result->node != 0;
    return result;
}

UniqueLookup *NametabLookup(UniqueLookup *result, const char *text)
{
    return lookup(result, text, 0, *table_slot(true));
}

UniqueLookup *StrtabLookup(UniqueLookup *result, const char *text, ALGEB hash)
{
    return lookup(result, text, hash, *table_slot(false));
}

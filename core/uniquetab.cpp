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

UniqueTables SwapUniqueTables(UniqueTables tables)
{
    ALGEB *names = table_slot(true), *strings = table_slot(false);
    UniqueTables before = {*names, *strings};
    *names = tables.nametab;
    *strings = tables.strtab;
    return before;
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

static bool is_env_name(const char *text)
{
    return text[0] == '_' && text[1] == 'E' && text[2] == 'n' && text[3] == 'v';
}

static void mark_unique(ALGEB node)
{
    SetHeaderBit(node, HB_UNIQUE);
    if (DAGTypeOf(node) == NAME && is_env_name(NodeText(node)))
        SetHeaderBit(node, HB_ENV);
}

/* Where a text stands in the chain of its key: the node when present;
   else 0, with the word index of the chain's first empty pair in *end. */
struct Place {
    ALGEB *bucket;
    ALGEB end;
};

static ALGEB find_text(ALGEB hash, const char *text, ALGEB table, Place *place)
{
    place->bucket = HashBucket(hash, table);
    place->end = 1;
    ALGEB chain = *place->bucket;
    if (!chain)
        return 0;
    /* every pair of the key: several texts may share one hash */
    const ALGEB *w = DAGWords(chain);
    ALGEB len = DAGLength(chain), i = 1;
    /* The chains of a table with many texts are long, and a new text walks
       all of its chain: skip four pairs at a time while none of them ends
       the chain or has the key. */
    for (; i + 7 < len; i += 8) {
        ALGEB a = w[i], b = w[i + 2], c = w[i + 4], d = w[i + 6];
        if ((a == hash) | (b == hash) | (c == hash) | (d == hash) | (a == 0) | (b == 0) | (c == 0) |
            (d == 0))
            break;
    }
    for (; i + 1 < len && w[i] != 0; i += 2)
        if (w[i] == hash && IsNode(w[i + 1]) && strcmp(NodeText(w[i + 1]), text) == 0)
            return w[i + 1];
    place->end = i;
    return 0;
}

/* InstallUnique of a text of n characters. */
static ALGEB install(ALGEB hash, const char *text, size_t n, ALGEB type, ALGEB table)
{
    Place place;
    ALGEB found = find_text(hash, text, table, &place);
    if (found)
        return found;
    ALGEB node = newl2(3 + TextWords(n), type);
    ALGEB *w = DAGWords(node);
    memset(w + 1, 0, (size_t)(DAGLength(node) - 1) * sizeof(ALGEB));
    w[2] = GetNULL();
    memcpy(w + 3, text, n);
    if (DAGTypeOf(node) == NAME)
        mark_unique(node);
    HashAppend(place.bucket, place.end, hash, node, table);
    return node;
}

ALGEB InstallUnique(ALGEB hash, const char *text, ALGEB type, ALGEB table)
{
    return install(hash, text, strlen(text), type, table);
}

ALGEB InstallText(const char *text, ALGEB type)
{
    /* the plain type id is taken for the header type value too */
    bool names = type == HDR(NAME) || type == NAME;
    return InstallCounted(text, strlen(text), names);
}

ALGEB InstallCounted(const char *text, size_t n, bool name)
{
    return install(hashnstring(text, n), text, n, name ? HDR(NAME) : HDR(STRING), install_table(name));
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
    Place place;
    ALGEB found = find_text(hash, text, table, &place);
    if (found)
        return found;
    mark_unique(node);
    HashAppend(place.bucket, place.end, hash, node, table);
    return node;
}

/* ------------------------------------------------------------- lookups */

static UniqueLookup *lookup(UniqueLookup *result, const char *text, ALGEB hash, ALGEB table)
{
    Place place;
    result->node = IsNode(table) ? find_text(hash ? hash : hashstring(text), text, table, &place) : 0;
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

/*
** Stream-handler tables and the dispatch of kernel streams to them.
*/
#include "connection/streamtable.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/hashtab.h"

// Routes each kernel stream to a handler chosen by stream name. Registration copies the name into
// a hash map belonging to a table, and dispatch looks it up there before trying the table's
// fallback handlers. A wrapped kernel expression is first peeled down to its innermost stream name
// and arguments, then takes the same dispatch path as a plain name. Passing a null table selects
// the shared default one, so that table has to be created before such calls can register or find
// handlers.
static StreamTable defaultRecord;
StreamTable *DefaultStreamTable = nullptr;

static const char INTERFACE_PREFIX[] = "INTERFACE_";
enum { INTERFACE_PREFIX_LENGTH = sizeof INTERFACE_PREFIX - 1 };

static StreamTable *resolve(StreamTable *table)
{
    return table != nullptr ? table : DefaultStreamTable;
}

// Map keys are words holding the address of a C string, so the text is hashed, not the address.
// buckets must be positive.
SWORD StreamNameHash(ALGEB name, SWORD buckets)
{
    // The magnitude of the hash read as a signed word, computed unsigned so
    // that the most negative word has one too.
    SWORD h = (SWORD)hashstring(reinterpret_cast<const char *>(name));
    // With 16 buckets, a hash of -5 gives magnitude 5 and bucket 5; a signed remainder would be
    // -5, outside the table.
    ALGEB magnitude = h < 0 ? (ALGEB)0 - (ALGEB)h : (ALGEB)h;
    return (SWORD)(magnitude % (ALGEB)buckets);
}

int StreamNameEqual(ALGEB a, ALGEB b)
{
    // Equality goes by content, so a caller's temporary text finds the stored copy. Comparing
    // first characters spares most strcmp calls, and empty names still work because their
    // terminators are compared.
    const char *x = reinterpret_cast<const char *>(a);
    const char *y = reinterpret_cast<const char *>(b);
    return x[0] == y[0] && std::strcmp(x, y) == 0;
}

SWORD StreamTableBuckets(SWORD requested)
{
    const SWORD most = STREAM_TABLE_MAX_BUCKETS;
    SWORD limit = requested < most ? requested : most;
    SWORD n = 16;
    // A request for 100 goes 16, 32, 64, 128; zero or a negative request stays at 16. The cap is
    // itself a power of two, so doubling stops there exactly.
    while (n < limit)
        n *= 2;
    return n;
}

static KeyTable *new_map(SWORD buckets, const char *areaName)
{
    return KeyTableCreate(StreamNameHash, StreamNameEqual, buckets, areaName);
}

/* Drops both maps; the generic-name map goes too, rather than being left
   behind in an area nobody can reach. */
static void dispose_maps(StreamTable *table)
{
    if (table->main != nullptr)
        KeyTableDispose(table->main);
    if (table->generic != nullptr)
        KeyTableDispose(table->generic);
    table->main = nullptr;
    table->generic = nullptr;
}

StreamTable *CreateDefaultStreamTable(SWORD buckets)
{
    // A repeated call discards the earlier registrations. On the first call the static record is
    // zeroed, so there is nothing to dispose of.
    dispose_maps(&defaultRecord);
    defaultRecord.main = new_map(StreamTableBuckets(buckets), "StreamTable");
    defaultRecord.defaultHandler = nullptr;
    defaultRecord.genericHandler = nullptr;
    DefaultStreamTable = &defaultRecord;
    return DefaultStreamTable;
}

StreamTable *NewStreamTable(SWORD buckets)
{
    // The zeroed record starts with no generic map and no fallback handlers.
    StreamTable *table = static_cast<StreamTable *>(std::calloc(1, sizeof(StreamTable)));
    if (table != nullptr)
        table->main = new_map(StreamTableBuckets(buckets), "StreamTable");
    return table;
}

void DeleteStreamTable(StreamTable *table)
{
    table = resolve(table);
    if (table == nullptr)
        return;
    dispose_maps(table);
    // The default record has static storage and must never reach free.
    if (table != &defaultRecord)
        std::free(table);
}

void DeleteDefaultStreamTable(void)
{
    if (DefaultStreamTable != nullptr)
        dispose_maps(DefaultStreamTable);
}

/* Inserts name -> handler, copying the name into the map's area unless the
   map holds it already (then the stored copy is kept). */
static const char *insert(KeyTable *map, const char *name, ALGEB handler)
{
    ALGEB key = reinterpret_cast<ALGEB>(name);
    if (!KeyTableLookup(map, key, nullptr)) {
        size_t n = std::strlen(name) + 1;
        // Rounds the bytes up to whole words: with 8-byte words, "PRINT" takes 6 bytes with its
        // terminator and gets one word, while an 8-character name needs 9 and gets two.
        ALGEB *copy = WordAlloc(map->area, (ALGEB)((n + sizeof(ALGEB) - 1) / sizeof(ALGEB)));
        if (copy == nullptr)
            MemoryExhausted();
        std::memcpy(copy, name, n);
        key = reinterpret_cast<ALGEB>(copy);
    }
    return reinterpret_cast<const char *>(KeyTableInsert(map, key, handler));
}

const char *AddStreamHandler(StreamTable *table, const char *name, StreamHandler handler)
{
    table = resolve(table);
    if (table == nullptr || table->main == nullptr || name == nullptr)
        return nullptr;
    return insert(table->main, name, reinterpret_cast<ALGEB>(handler));
}

const char *AddGNStreamHandler(StreamTable *table, const char *name, NamedStreamHandler handler)
{
    table = resolve(table);
    if (table == nullptr || name == nullptr)
        return nullptr;
    // The generic map is made at the first registration; until then lookups treat the null map as
    // empty.
    if (table->generic == nullptr)
        table->generic = new_map(GN_STREAM_TABLE_BUCKETS, "GNStreamTable");
    return insert(table->generic, name, reinterpret_cast<ALGEB>(handler));
}

ALGEB ReplaceStreamHandler(StreamTable *table, const char *name, StreamHandler handler)
{
    if (handler != nullptr)
        return reinterpret_cast<ALGEB>(AddStreamHandler(table, name, handler));
    table = resolve(table);
    if (table == nullptr || table->main == nullptr || name == nullptr)
        return 0;
    return (ALGEB)KeyTableDelete(table->main, reinterpret_cast<ALGEB>(name));
}

static ALGEB lookup(KeyTable *map, const char *name)
{
    ALGEB value = 0;
    // Zero means absent, so a name stored with a null handler also counts as unhandled and
    // dispatch moves on.
    if (map == nullptr || !KeyTableLookup(map, reinterpret_cast<ALGEB>(name), &value))
        return 0;
    return value;
}

StreamHandler LookUpStreamHandler(StreamTable *table, const char *name)
{
    table = resolve(table);
    if (table == nullptr || name == nullptr)
        return nullptr;
    return reinterpret_cast<StreamHandler>(lookup(table->main, name));
}

StreamTable *SetDefaultStreamHandler(StreamTable *table, StreamHandler handler)
{
    table = resolve(table);
    if (table != nullptr)
        table->defaultHandler = handler;
    return table;
}

StreamTable *SetGenericStreamHandler(StreamTable *table, NamedStreamHandler handler)
{
    table = resolve(table);
    if (table != nullptr)
        table->genericHandler = handler;
    return table;
}

ALGEB DispatchStream(StreamTable *table, const char *name, ALGEB arguments, void *data)
{
    table = resolve(table);
    if (name == nullptr)
        name = "PRINT";
    if (table != nullptr) {
        // A name present in both maps goes to the main one.
        if (StreamHandler h = reinterpret_cast<StreamHandler>(lookup(table->main, name)))
            return h(data, arguments);
        if (NamedStreamHandler h = reinterpret_cast<NamedStreamHandler>(lookup(table->generic, name)))
            return h(data, name, arguments);
        // Once set, this handler takes every unmatched name, so neither the generic handler nor
        // the PRINT fallback is reached.
        if (table->defaultHandler != nullptr)
            return table->defaultHandler(data, arguments);
        if (table->genericHandler != nullptr)
            return table->genericHandler(data, name, arguments);
        if (StreamHandler h = reinterpret_cast<StreamHandler>(lookup(table->main, "PRINT")))
            return h(data, arguments);
    }
    userror("no PRINT stream handler installed");
    return 0;
}

static const char *without_prefix(const char *name)
{
    // Only one prefix is dropped, and null passes through, which dispatch then reads as PRINT.
    if (name != nullptr && std::strncmp(name, INTERFACE_PREFIX, INTERFACE_PREFIX_LENGTH) == 0)
        return name + INTERFACE_PREFIX_LENGTH;
    return name;
}

ALGEB DispatchInterfaceStream(StreamTable *table, const char *name, ALGEB arguments, void *data)
{
    return DispatchStream(table, without_prefix(name), arguments, data);
}

/* The stream name of a call INTERFACE_name(...), or null for anything else. */
static const char *stream_call_name(ALGEB x)
{
    // The length includes the header word, so 3 guarantees that both the name and the argument
    // word exist.
    if (!IsNodeOfType(x, FUNCTION) || DAGLength(x) < 3)
        return nullptr;
    ALGEB head = DAGElem(x, 1);
    if (!IsNodeOfType(head, NAME))
        return nullptr;
    const char *text = NodeText(head);
    const char *name = without_prefix(text);
    // The pointer moves only when a prefix was dropped, so an unchanged pointer means an ordinary
    // function call.
    return name != text ? name : nullptr;
}

ALGEB StreamDAG(StreamTable *table, ALGEB expression, void *data)
{
    const char *name = nullptr;
    ALGEB arguments = expression;
    ALGEB current = expression;
    // INTERFACE_RESULT(INTERFACE_HELP(x)) first yields RESULT, then steps inside and ends with
    // HELP and x's sequence. If the inner expression is no stream call, the loop ends with RESULT
    // and its arguments kept. An expression without any wrapper leaves name null and goes to PRINT
    // as it is.
    while (const char *inner = stream_call_name(current)) {
        name = inner;
        arguments = DAGElem(current, 2);
        bool single = IsNodeOfType(arguments, EXPSEQ) && DAGLength(arguments) == 2;
        if (!single || (std::strcmp(name, "RESULT") != 0 && std::strcmp(name, "PRINT") != 0))
            break;
        current = DAGElem(arguments, 1);
    }
    return DispatchStream(table, name, arguments, data);
}

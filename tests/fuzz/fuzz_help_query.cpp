/*
** Runs every query of a help session over a mutated database held in memory
** (opened twice, so that the merges over databases run too, once through
** reads and once through a view of its bytes), with names that
** the golden databases hold and names taken from the input. Whatever the
** file holds, a query may only fail through the session's error function
** with a framed message; a crash, a hang, an escaping exception or a read
** out of bounds is a finding.
*/
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "help/hdb_query.h"
#include "tests/fuzz/fuzz_names.h"
#include "tests/help/fake_fileio.h"

namespace {

volatile size_t g_sink;

void note(const char *message)
{
    if (std::strncmp(message, "during ", 7) != 0)
        __builtin_trap();   /* every failure comes framed */
}

int32_t content(void *data, int32_t, const char *topic, int32_t length, const char *bytes, int32_t)
{
    size_t *sum = static_cast<size_t *>(data);
    for (int32_t i = 0; i < length; i++)
        *sum += (unsigned char)bytes[i];
    *sum += std::strlen(topic);
    return 0;
}

void character(void *data, int c)
{
    *static_cast<size_t *>(data) += (size_t)c;
}

/* Reads every text of the records, so a record cut short shows. */
size_t touch(const HelpTopicRecord *r)
{
    size_t n = 0;
    for (; r; r = r->next)
        n += std::strlen(r->topic) + (r->description ? std::strlen(r->description) : 0) + (size_t)r->value;
    return n;
}

size_t touch(const HelpBrowserEntry *e)
{
    size_t n = 0;
    for (; e; e = e->next)
        n += std::strlen(e->name) + (e->topic ? std::strlen(e->topic) : 0) + std::strlen(e->description);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryFiles files;
    std::vector<unsigned char> bytes(data, data + size);
    files.add("one.hdb", bytes);
    files.add("two.hdb", bytes);
    files.allow_views("two.hdb");   /* one file read through a view, one through reads */

    std::string name = fuzz_name_from_tail(data, size, "plot");
    const char *names[] = {name.c_str(), "LinearAlgebra,Det", "Det", "plots", "sin", "Mathematics", "det", ""};

    const char *list[] = {"one.hdb", "missing.hdb", "two.hdb", nullptr};
    HelpSession *s = tvxhelp_start(list, note);
    if (!s)
        return 0;
    MemArea *area = area_create(0, "fuzz_help_query");
    size_t sum = 0;
    char buffer[64];
    for (const char *n : names) {
        sum += touch(tvxhelp_topic(s, area, n));
        sum += touch(tvxhelp_topiconly(s, area, n));
        tvxhelp_content(s, n, content, &sum);
        if (tvxhelp_copyright(s, n, buffer, sizeof buffer))
            sum += std::strlen(buffer);
        sum += touch(tvxhelp_next(s, area, n));
        sum += touch(tvxhelp_previous(s, area, n));
        sum += touch(tvxhelp_parent(s, area, n));
        sum += touch(tvxhelp_browser(s, 9, area, n));
        sum += touch(tvxhelp_browser(s, 13, area, n));
        if (tvxhelp_browserlocation(s, 9, n, buffer, sizeof buffer))
            sum += std::strlen(buffer);
        tvxhelp_wizard(s, n, character, &sum);
        for (int32_t mode = 0; mode < 4; mode++) {
            sum += touch(tvxhelp_topiclist(s, area, n, mode, mode ? 7 : 0));
            sum += touch(tvxhelp_topiconlylist(s, area, n, mode, 5));
        }
    }
    sum += touch(tvxhelp_topiclistxml(s, area, "", 0, 2));
    std::vector<std::string> texts = {"plot", "determin", name, "curv"};
    std::vector<WordListEntry> words(texts.size());
    for (size_t i = 0; i < texts.size(); i++)
        words[i] = {0, i + 1 < texts.size() ? &words[i + 1] : nullptr, texts[i].data()};
    sum += touch(tvxhelp_words(s, area, words.data()));
    sum += touch(tvxhelp_words(s, area, &words[3]));
    area_dispose(area);
    tvxhelp_end(s);

    /* attributes by path, on the same bytes */
    if (tvxhelp_getattribute("one.hdb", "copyright", buffer, sizeof buffer, note))
        sum += std::strlen(buffer);
    tvxhelp_getattribute("one.hdb", "readonly", buffer, sizeof buffer, note);
    tvxhelp_setattribute("one.hdb", name.c_str(), "value", note);
    tvxhelp_setattribute("one.hdb", "readonly", nullptr, note);
    tvxhelp_setattribute("one.hdb", name.c_str(), nullptr, note);
    g_sink = sum;   /* keeps the reads */
    return 0;
}

/*
** The topic history as one sequence of calls and what each returns, from an
** empty history through recording, moving back and forth, recording while
** standing back, and the list with its cursor mark.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/history.h"

namespace {

/* A call written as text: "+topic" records, "+topic|second" with a second
   text, "<" back, ">" forward, "first", "last", "current", "list". */
std::string run(HelpHistory *h, MemArea *area, const std::string &call)
{
    auto text = [](const char *t) { return t ? std::string(t) : std::string("null"); };
    if (call[0] == '+') {
        size_t bar = call.find('|');
        std::string topic = call.substr(1, bar == std::string::npos ? std::string::npos : bar - 1);
        std::string second = bar == std::string::npos ? "" : call.substr(bar + 1);
        return std::to_string(history_topic(h, topic.c_str(), bar == std::string::npos ? nullptr : second.c_str()));
    }
    if (call == "<")
        return text(history_backward(h));
    if (call == ">")
        return text(history_forward(h));
    if (call == "first")
        return text(history_first(h));
    if (call == "last")
        return text(history_last(h));
    if (call == "current")
        return text(history_current(h));
    std::string out;
    for (HelpHistoryItem *i = history_list(h, area); i; i = i->next)
        out += std::string(out.empty() ? "" : " ") + (i->current ? "*" : "") + i->topic +
               (i->second ? std::string("|") + i->second : "");
    return out.empty() ? "null" : out;
}

TEST(History, OneSequence)
{
    const struct {
        const char *call;
        const char *result;
    } steps[] = {
        /* empty: every move is null, and so is the list */
        {"<", "null"}, {">", "null"}, {"first", "null"}, {"last", "null"}, {"current", "null"}, {"list", "null"},
        {"+a", "1"}, {"+b|second of b", "1"}, {"+c", "1"},
        {"<", "b"}, {"<", "a"}, {"<", "null"}, {"current", "a"},
        /* recording while standing back appends after the newest */
        {"+d", "1"}, {"<", "c"}, {"list", "a b|second of b *c d"},
        {"<", "b"}, {"list", "a *b|second of b c d"},
        /* the newest again, or the root topic, records nothing and moves nothing */
        {"+d", "0"}, {"+d|other", "0"}, {"+Tavix Library Help", "0"}, {"current", "b"},
        {">", "c"}, {">", "d"}, {">", "null"}, {"current", "d"},
        {"first", "a"}, {">", "b"}, {"last", "d"},
        /* an older topic may come again: it is a new visit */
        {"+a", "1"}, {"list", "a b|second of b c d *a"},
    };
    HelpHistory *h = history_start();
    ASSERT_NE(h, nullptr);
    MemArea *area = area_create(0, "history items");
    int n = 0;
    for (const auto &step : steps)
        EXPECT_EQ(run(h, area, step.call), step.result) << "step " << n++ << ": " << step.call;
    area_dispose(area);
    history_end(h);
}

}  // namespace

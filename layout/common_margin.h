/*
** The margin of a result laid out on a page that stands for "no width".
**
** The character layout centres a line that fits on its page. A page of no
** width is given to it as one far wider than any screen (so that nothing is
** broken), and a short result then stands thousands of blanks right of the
** left edge. Its users record what the layout sends, take off the blanks
** that every row holding more than blanks begins with, and send the rest:
** the rows keep their shape relative to one another, and every colour
** change stays where it was in the order.
**
** Header only: tavixterm and the worksheet renderers in frontcore share this
** one copy without a new entry in frontcore's export list.
*/
#ifndef TAVIX_LAYOUT_COMMON_MARGIN_H
#define TAVIX_LAYOUT_COMMON_MARGIN_H

#include <stddef.h>

#include <new>
#include <vector>

/* One thing a layout sent to its device: a character or a colour change. */
struct LaidEvent {
    bool colour;
    int value; /* the character, or the colour slot */
};

/* What a layout sent, as the callbacks below hold it. A result too large
   for memory stops the layout (its callback asks it to) and is lost: none
   of it is kept, and no exception crosses the layout's C calls. */
struct LaidEvents {
    std::vector<LaidEvent> events;
    bool lost = false;
};

/* Takes off, in place, the first blanks of every row, as many as the row
   holding more than blanks with the fewest before its first other
   character has; with no such row, or one that begins at the left edge,
   the events stay as they are. */
inline void dropCommonMargin(std::vector<LaidEvent> &events)
{
    size_t margin = (size_t)-1;
    size_t lead = 0;
    bool inked = false;
    for (const LaidEvent &e : events) {
        if (e.colour)
            continue;
        if (e.value == '\n') {
            lead = 0;
            inked = false;
        } else if (inked) {
        } else if (e.value == ' ') {
            lead++;
        } else {
            inked = true;
            if (lead < margin)
                margin = lead;
        }
    }
    if (margin == (size_t)-1 || margin == 0)
        return;
    size_t kept = 0;
    size_t dropped = 0;
    for (const LaidEvent &e : events) {
        if (!e.colour) {
            if (e.value == '\n') {
                dropped = 0;
            } else if (dropped < margin && e.value == ' ') {
                dropped++;
                continue;
            } else {
                /* a row's margin is blanks only: nothing after ink goes */
                dropped = margin;
            }
        }
        events[kept++] = e;
    }
    events.resize(kept);
}

/* The events less their common margin (dropCommonMargin), as a copy. */
inline std::vector<LaidEvent> withoutCommonMargin(const std::vector<LaidEvent> &events)
{
    std::vector<LaidEvent> kept = events;
    dropCommonMargin(kept);
    return kept;
}

/* Device callbacks that record what a layout sends into LaidEvents. */
inline int holdLaidEvent(void *held, LaidEvent e)
{
    LaidEvents &h = *static_cast<LaidEvents *>(held);
    try {
        h.events.push_back(e);
    } catch (const std::bad_alloc &) {
        std::vector<LaidEvent>().swap(h.events);
        h.lost = true;
        return 1;
    }
    return 0;
}

inline int holdLaidChar(void *held, int ch)
{
    return holdLaidEvent(held, {false, ch});
}

inline int holdLaidColour(void *held, int slot)
{
    return holdLaidEvent(held, {true, slot});
}

#endif

/*
 * Appends names to an array grown by realloc; each failure empties the list, so the caller has
 * nothing left to free.
 */
#include "host/name_list.h"

#include <climits>
#include <cstdlib>

int name_list_add(NameList *list, char *name)
{
    if (name == nullptr) {
        name_list_free(list);
        return 0;
    }
    if (list->count == list->room) {
        int room = list->room == 0 ? 50 : list->room;
        if (list->room != 0) {
            // Doubling past INT_MAX / 2 would overflow int; below that, room goes 50, 100, 200.
            if (room > INT_MAX / 2) {
                std::free(name);
                name_list_free(list);
                return 0;
            }
            room *= 2;
        }
        void *grown = std::realloc(list->names, (size_t)room * sizeof(char *));
        if (grown == nullptr) {
            // A failed realloc leaves the old array valid, so the names in it can still be freed.
            std::free(name);
            name_list_free(list);
            return 0;
        }
        list->names = static_cast<char **>(grown);
        list->room = room;
    }
    list->names[list->count++] = name;
    return 1;
}

void name_list_free(NameList *list)
{
    for (int i = 0; i < list->count; i++)
        std::free(list->names[i]);
    std::free(list->names);
    list->names = nullptr;
    list->count = list->room = 0;
}

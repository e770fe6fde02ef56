/*
** The growing array of names that ListDirectory hands out, shared by both
** hosts: it starts with room for 50 and doubles, and on any failure frees
** every name it holds, so a listing that stops half-way leaks nothing.
*/
#ifndef TAVIX_HOST_NAME_LIST_H
#define TAVIX_HOST_NAME_LIST_H

struct NameList {
    char **names;
    int count;
    int room;
};

/* Takes ownership of name (a malloc'd text) and appends it; on failure frees
** name and the whole list and returns 0. */
int name_list_add(NameList *list, char *name);

/* Frees every name and the array. */
void name_list_free(NameList *list);

#endif

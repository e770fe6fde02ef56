/*
** An embedding program in C with global functions of its own whose names
** frontcore exports too: a search of its own, a string hash, a negation.
** Such a program is entitled to them, and frontcore's own calls must still
** reach frontcore's functions, as a DLL's calls stay inside the DLL. Each
** function of ours counts its calls and answers what frontcore's would not;
** the program then uses the entry points whose work goes through them and
** checks that frontcore never called ours and got its own answers.
** One line per case; the exit status is 0 when every case held.
*/
#include <stdint.h>
#include <stdio.h>

#include "host/api.h"

/* frontcore's entry points used here, declared as a program of its own
   would declare them (their words are machine words). */
TVX_IMPORT void InitializeOpenTavixAPI(void);
TVX_IMPORT uintptr_t Newfloat(double d);
TVX_IMPORT uintptr_t NegateInteger(uintptr_t x);
TVX_IMPORT double FloatValue(uintptr_t x);
TVX_IMPORT uintptr_t CopyDAG(uintptr_t x, void *allocator, void *data);

enum { OWN_SEARCH, OWN_HASHSTRING, OWN_NEGATE, OWN_COUNT };
static const char *const ownNames[OWN_COUNT] = {"search", "hashstring", "Negate"};
static int ownCalls[OWN_COUNT];

/* Ours: every key is missing. */
uintptr_t *search(uintptr_t key, uintptr_t table)
{
    (void)key, (void)table;
    ownCalls[OWN_SEARCH]++;
    return (uintptr_t *)2;
}

/* Ours: every text hashes alike. */
uintptr_t hashstring(const char *text)
{
    (void)text;
    ownCalls[OWN_HASHSTRING]++;
    return 1;
}

/* Ours: nothing changes sign. */
uintptr_t Negate(uintptr_t x)
{
    ownCalls[OWN_NEGATE]++;
    return x;
}

static int failures;

static void check(int ok, const char *what)
{
    printf("%s: %s\n", what, ok ? "ok" : "FAILED");
    if (!ok)
        failures++;
}

int main(void)
{
    int i;
    /* The predefined names go into the name table through frontcore's
       string hash and hash-table search. */
    InitializeOpenTavixAPI();
    /* A float is negated by the general negation. */
    check(FloatValue(NegateInteger(Newfloat(1.5))) == -1.5, "NegateInteger of a float negates it");
    /* A copy looks up each node in a table of the nodes already copied. */
    check(FloatValue(CopyDAG(Newfloat(2.5), NULL, NULL)) == 2.5, "CopyDAG copies a float");

    for (i = 0; i < OWN_COUNT; i++) {
        char what[96];
        snprintf(what, sizeof what, "frontcore never calls the program's own %s (called %d times)", ownNames[i],
                 ownCalls[i]);
        check(ownCalls[i] == 0, what);
    }
    printf("%s\n", failures == 0 ? "every case held" : "some cases failed");
    return failures == 0 ? 0 : 1;
}

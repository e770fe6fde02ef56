/*
** The line printer's procedure-context nodes and program nodes.
**
** LOCAL, PARAM and LEXICAL carry an index into the lists of the procedure
** being printed. The index comes from outside (a .m text, the kernel), so it
** is used only where it names an entry that exists; any other index prints
** as the placeholder _loc[i], _passed[i] or _lex[i].
*/
#include <stdlib.h>

#include "core/constants.h"
#include "core/errors.h"
#include "core/lineprinter_internal.h"
#include "core/uniquetab.h"

namespace {

/* The procedure or module definition in force, or 0 outside one. */
ALGEB active_context(const PrintState *S)
{
    ALGEB c = S->context;
    if (S->procNesting <= 0 || !IsNode(c))
        return 0;
    return DAGTypeOf(c) == PROC || DAGTypeOf(c) == MODDEF ? c : 0;
}

/* Element i (from 1) of a sequence word, or 0 when there is none. */
ALGEB sequence_entry(ALGEB seq, uint64_t i)
{
    if (IsNodeOfType(seq, LIST))
        seq = Word(seq, 1);
    if (!IsNodeOfType(seq, EXPSEQ) || i < 1 || i >= DAGLength(seq))
        return 0;
    return DAGElem(seq, (ALGEB)i);
}

uint64_t sequence_count(ALGEB seq)
{
    if (IsNodeOfType(seq, LIST))
        seq = Word(seq, 1);
    return IsNodeOfType(seq, EXPSEQ) ? DAGLength(seq) - 1 : 0;
}

/* LOCAL i: the locals, and for a module definition its exports, static
   locals and static exports numbered on after them. */
ALGEB local_entry(ALGEB context, SWORD index)
{
    if (index < 1)
        return 0;
    uint64_t i = (uint64_t)index;
    const ALGEB lists[] = {2, 4, 10, 11};
    size_t count = DAGTypeOf(context) == MODDEF ? 4 : 1;
    for (size_t k = 0; k < count; k++) {
        ALGEB list = Word(context, lists[k]);
        uint64_t n = sequence_count(list);
        if (i <= n)
            return sequence_entry(list, i);
        i -= n;
    }
    return 0;
}

ALGEB parameter_entry(ALGEB context, SWORD index)
{
    if (index < 1 || DAGTypeOf(context) != PROC)
        return 0;
    ALGEB p = sequence_entry(Word(context, 1), (uint64_t)index);
    if (IsNodeOfType(p, ASSIGN))
        p = Word(p, 1);
    if (IsNodeOfType(p, DCOLON))
        p = Word(p, 1);
    if (IsNodeOfType(p, LIST))
        p = sequence_entry(p, 1);
    return p;
}

ALGEB lexical_entry(ALGEB context, SWORD index)
{
    if (index == 0)
        return 0;
    uint64_t magnitude = index < 0 ? 0 - (uint64_t)index : (uint64_t)index;
    if (magnitude > UINT64_MAX / 2)
        return 0;
    uint64_t j = 2 * magnitude;
    ALGEB table = Word(context, 8);
    if (!IsNodeOfType(table, EXPSEQ) || j >= DAGLength(table))
        return 0;
    ALGEB e = DAGElem(table, (ALGEB)j);
    if (IsNode(e)) {
        switch (DAGTypeOf(e)) {
        case LOCAL: case PARAM: case LEXICAL: case MODULE:
            return DAGElem(table, (ALGEB)j - 1);
        default:
            break;
        }
    }
    return e;
}

void print_placeholder(PrintState *S, const char *word, int colour, SWORD index)
{
    PrintToken(S, word, 0, colour);
    PutChar(S, '[');
    S->tokenNesting++;
    PrintMachineInteger(S, (int64_t)index);
    S->tokenNesting--;
    PutChar(S, ']');
}

const char *const SPECIAL_PARAMETERS[] = {"_npassed", "_passed",  "procname", "_nresults",
                                          "_params",  "_nparams", "_rest",    "_nrest",
                                          "_options", "_noptions", "thisproc"};

bool has_name(ALGEB seq, const char *text)
{
    if (IsNameText(seq, text))
        return true;
    if (!IsNodeOfType(seq, EXPSEQ))
        return false;
    for (ALGEB i = 1; i < DAGLength(seq); i++)
        if (IsNameText(DAGElem(seq, i), text))
            return true;
    return false;
}

bool is_null_word(ALGEB x) { return !x || IsNULLSeq(x); }

} // namespace

void PrintContextNode(PrintState *S, ALGEB x)
{
    SWORD index = (SWORD)Word(x, 1);
    ALGEB context = active_context(S);
    DAGType type = DAGTypeOf(x);
    if (type == PARAM && index <= 0 && index >= -10) {
        PrintToken(S, SPECIAL_PARAMETERS[-index], 0, COLOUR_SPECIAL_NAME);
        return;
    }
    ALGEB entry = 0;
    if (context && type == LOCAL) {
        entry = local_entry(context, index);
        if (IsNodeOfType(entry, DCOLON))
            entry = Word(entry, 1);
    } else if (context && type == PARAM) {
        entry = parameter_entry(context, index);
    } else if (context) {
        entry = lexical_entry(context, index);
    }
    if (entry)
        PrintExpression(S, entry, 18, 0);
    else if (type == LOCAL)
        print_placeholder(S, "_loc", COLOUR_WARNING, index);
    else if (type == PARAM)
        print_placeholder(S, "_passed", COLOUR_SPECIAL_NAME, index);
    else
        print_placeholder(S, "_lex", COLOUR_WARNING, index);
}

/* Procedures, modules, rtables and statements print by rules of their own
   that are not built yet; until then they are reported, never guessed. */
void PrintProgramNode(PrintState *, ALGEB, int, int)
{
    userror("unprintable data structure");
}

bool IsArrowOperator(ALGEB proc)
{
    if (!IsNodeOfType(proc, PROC))
        return false;
    ALGEB options = Word(proc, 3);
    if (!has_name(options, "operator") || !has_name(options, "arrow"))
        return false;
    ALGEB body = Word(proc, 5);
    for (int step = 0; step < PRINT_MAX_NESTING && IsNodeOfType(body, STATSEQ) && DAGLength(body) == 2;
         step++)
        body = DAGElem(body, 1);
    if (!body)
        return false;
    if (IsNode(body)) {
        switch (DAGTypeOf(body)) {
        case READ: case SAVE: case STATSEQ: case STOP: case ERROR: case RETURN: case BREAK:
        case NEXT: case USE:
            return false;
        default:
            break;
        }
    }
    if (!is_null_word(Word(proc, 7)) || !is_null_word(Word(proc, 6)))
        return false;
    return DAGLength(proc) < 12 || is_null_word(DAGElem(proc, 11));
}

ALGEB MakeStaticDeclaration(ALGEB name)
{
    const int STATIC_NAME = 155;
    ALGEB staticName = lumoNamesState[STATIC_NAME] ? lumoNamesState[STATIC_NAME] : naminstall("static");
    auto bare = [](ALGEB x) {
        return IsNodeOfType(x, NAME) ? newLocalName(NameText(x), Word(x, 1), GetNULL()) : x;
    };
    if (IsNodeOfType(name, DCOLON))
        return new3(HDR(DCOLON), bare(Word(name, 1)),
                    newFUNCTION(staticName, new2(HDR(EXPSEQ), Word(name, 2))));
    return new3(HDR(DCOLON), bare(name), staticName);
}

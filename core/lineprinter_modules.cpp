/*
** The line printer's modules, records and rtables.
**
** A module value holds only its definition and the values of its members
** by the kernel's own numbering, so its members are asked of the active
** kernel connection, kind by kind; without one the module prints as a short
** text of its locals and exports. Member values may be modules again, so the
** depth of member printing is counted and bounded.
**
** Records and rtables come from outside (.m text, the kernel): a field is
** used only where both the record and its definition have one, and the
** dimensions of an rtable only as far as its node holds bounds for them.
** Entries of an rtable are never printed, only the shape of its nest, and
** that shape is bounded too: the bounds alone could ask for a nest of 10^9
** brackets.
*/
#include <string.h>

#include <utility>

#include "connection/client_api.h"
#include "connection/kernel.h"
#include "core/constants.h"
#include "core/dagutil.h"
#include "core/errors.h"
#include "core/lineprinter_internal.h"
#include "core/rtable.h"

namespace {

ModuleMembersProc membersSource = nullptr;

/* Deepest member printing before a module is taken to hold itself. */
const int MAX_MEMBER_RECURSION = 100;

/* Inner brackets of an rtable nest printed before the rest is elided. */
const int64_t MAX_NEST_BRACKETS = 10000;

bool kernel_active() { return membersSource != nullptr || getLocalActiveKernel() != nullptr; }

/* The elements of a sequence word (or the word itself) one by one. */
uint64_t element_count(ALGEB x)
{
    if (IsNullWord(x))
        return 0;
    return IsNodeOfType(x, EXPSEQ) ? DAGLength(x) - 1 : 1;
}

ALGEB element(ALGEB x, uint64_t i)
{
    return IsNodeOfType(x, EXPSEQ) ? DAGElem(x, (ALGEB)i) : x;
}

/* A name as a member or field shows it: without its module prefix. The
   shared node is never changed for it; the print state says so instead. */
void print_bare_name(PrintState *S, ALGEB name)
{
    ScopedSetting<bool> bare(S->noModulePrefix, true);
    PrintExpression(S, name, 0, 0);
}

/* ---------------------------------------------------- member recursion */

ALGEB member_error(const char *message, void *data)
{
    PrintState *S = static_cast<PrintState *>(data);
    S->memberErrorProcPushed = false;
    PopErrorProc_e();
    return userror(message);
}

/* One level of member printing: the count goes back and the error procedure
   comes off the stack however the level is left. */
class MemberLevel {
public:
    explicit MemberLevel(PrintState *S) : S(S)
    {
        if (S->memberRecursion > MAX_MEMBER_RECURSION)
            userror("possible recursive module member");
        if (S->memberRecursion++ == 0) {
            PushParamErrorProc_e(member_error, S);
            S->memberErrorProcPushed = true;
        }
    }
    ~MemberLevel()
    {
        if (--S->memberRecursion == 0 && S->memberErrorProcPushed) {
            S->memberErrorProcPushed = false;
            PopErrorProc_e();
        }
    }
    MemberLevel(const MemberLevel &) = delete;
    MemberLevel &operator=(const MemberLevel &) = delete;

private:
    PrintState *S;
};

/* ---------------------------------------------------------- modules */

bool is_generated_name(ALGEB name)
{
    if (!IsNodeOfType(name, NAME))
        return false;
    const char *t = NameText(name);
    return t[0] == '_' && t[1] == 'm' && t[2] >= '0' && t[2] <= '9';
}

/* The reader keeps "local module n" and "export module n" as the name
   _local(n) or _export(n); the declaration goes back in front. */
ALGEB declared_module_name(PrintState *S, ALGEB name)
{
    if (!IsNodeOfType(name, FUNCTION) || DAGLength(name) < 3)
        return name;
    ALGEB head = DAGElem(name, 1), args = DAGElem(name, 2);
    bool local = IsNameText(head, "_local");
    if (!(local || IsNameText(head, "_export")) || !IsNodeOfType(args, EXPSEQ) || DAGLength(args) != 2 ||
        !IsNodeOfType(DAGElem(args, 1), NAME))
        return name;
    PrintToken(S, local ? "local" : "export", 0, COLOUR_DECLARATION);
    BreakableSpace(S);
    return DAGElem(args, 1);
}

void print_static_declaration(PrintState *S, const char *keyword, ALGEB list)
{
    list = DeclarationList(list);
    if (!list)
        return;
    PrintToken(S, keyword, 0, COLOUR_DECLARATION);
    BreakableSpace(S);
    uint64_t n = element_count(list);
    for (uint64_t i = 1; i <= n; i++) {
        if (i > 1)
            PrintSeparator(S, ", ");
        PrintExpression(S, MakeStaticDeclaration(element(list, i)), 0, 0);
    }
    PutChar(S, ';');
    if (S->indentMode)
        IndentSnap(S);
    else
        BreakableSpace(S);
}

/* A (member, value) node of a member list: an equation or a sequence,
   whose words are expressions (those of numbers, names and binary blocks
   are machine words). */
bool is_pair(ALGEB x)
{
    if (!IsNode(x) || DAGLength(x) < 3)
        return false;
    switch (DAGTypeOf(x)) {
    case EQUATION: case EXPSEQ:
        return true;
    default:
        return false;
    }
}

void print_members(PrintState *S, ALGEB module)
{
    static const int KINDS[] = {3, 1, 10, 11};
    bool first = true;
    for (int kind : KINDS) {
        MemberLevel level(S);
        ALGEB pairs = GetModuleMembers(module, kind);
        uint64_t n = element_count(pairs);
        for (uint64_t i = 1; i <= n; i++) {
            ALGEB pair = element(pairs, i);
            if (!is_pair(pair))
                continue;
            ALGEB member = DAGElem(pair, 1), value = DAGElem(pair, 2);
            ALGEB name = IsNodeOfType(member, DCOLON) ? DAGElem(member, 1) : member;
            /* an unassigned member stands for itself */
            if (IsNodeOfType(value, NAME) && IsNodeOfType(name, NAME) &&
                strcmp(NameText(value), NameText(name)) == 0)
                continue;
            if (!first && S->indentMode)
                IndentSnap(S);
            first = false;
            print_bare_name(S, name);
            PrintToken(S, ":=", TOKEN_SPACED, NO_COLOUR);
            PrintExpression(S, value, 0, 0);
            PutChar(S, ';');
            if (!S->indentMode)
                BreakableSpace(S);
        }
    }
}

/* A definition d in module form; with the module m (or 0) whose member
   values fill a definition without a body. */
void print_module_form(PrintState *S, ALGEB d, ALGEB m)
{
    ALGEB name = declared_module_name(S, Word(d, 9));
    PrintToken(S, "module", 0, COLOUR_KEYWORD);
    if (!IsNullWord(name) && !is_generated_name(name)) {
        BreakableSpace(S);
        PrintExpression(S, name, 0, 0);
    }
    ContextScope scope(S, d);
    BreakableSpace(S);
    PutString(S, "()");
    OpenBlock(S);
    PrintDeclaration(S, "local", Word(d, 2));
    print_static_declaration(S, "local", Word(d, 10));
    PrintDeclaration(S, "export", Word(d, 4));
    print_static_declaration(S, "export", Word(d, 11));
    PrintDeclaration(S, "global", Word(d, 7));
    PrintOptionsDeclaration(S, Word(d, 3));
    PrintDeclaration(S, "description", Word(d, 6));
    ALGEB body = Word(d, 5);
    if (!IsNullWord(body)) {
        PrintStatementBody(S, body);
        CloseBlock(S);
    } else {
        if (m)
            print_members(S, m);
        if (S->indentMode)
            IndentLower(S);
    }
    PrintClosingKeyword(S, "end", "module", COLOUR_KEYWORD);
}

/* What a module shows when no kernel can be asked for its members. */
void print_module_fallback(PrintState *S, ALGEB m)
{
    PutString(S, "module () ");
    for (const auto &[keyword, word] : {std::pair{"local", 3}, std::pair{"export", 1}}) {
        if (ALGEB list = DeclarationList(Word(m, (ALGEB)word))) {
            PrintToken(S, keyword, 0, COLOUR_DECLARATION);
            BreakableSpace(S);
            PrintExpression(S, list, 0, 0);
            PutChar(S, ';');
            BreakableSpace(S);
        }
    }
    PutString(S, "end module");
}

bool is_record(ALGEB d)
{
    ALGEB options = Word(d, 3);
    if (IsNullWord(options) || DAGLength(d) > 11 || DeclarationList(Word(d, 2)))
        return false;
    ALGEB first = element(options, 1);
    return IsNameText(first, "record");
}

void print_record(PrintState *S, ALGEB m, ALGEB d)
{
    PrintToken(S, "Record", 0, NO_COLOUR);
    bool packed = TestHeaderBit(m, HB_UNIQUE), squeezed = TestHeaderBit(m, HB_TABLE_EVAL);
    if (packed)
        PrintToken(S, "[packed]", 0, NO_COLOUR);
    else if (squeezed)
        PrintToken(S, "[squeezed]", 0, NO_COLOUR);
    else if (TestHeaderBit(m, HB_RECORD))
        PrintToken(S, "[uneval]", 0, NO_COLOUR);
    PutChar(S, '(');
    int before = S->recordNesting;
    ScopedSetting<int> nesting(S->recordNesting, before + 1);
    if (before >= S->recordLimit) {
        PrintToken(S, "...", 0, NO_COLOUR);
    } else {
        bool valuesOnly = packed || squeezed;
        ALGEB values = Word(m, 1), exports = DeclarationList(Word(d, 4));
        uint64_t n = element_count(values);
        /* a packed record names its fields only through the definition */
        if (valuesOnly && element_count(exports) < n)
            n = element_count(exports);
        for (uint64_t i = 1; i <= n; i++) {
            if (i > 1)
                PrintSeparator(S, ", ");
            ALGEB entry = element(values, i);
            ALGEB field = valuesOnly ? element(exports, i) : entry;
            ALGEB name = field, type = 0;
            if (IsNodeOfType(field, DCOLON)) {
                name = DAGElem(field, 1);
                type = DAGElem(field, 2);
            }
            PutChar(S, '\'');
            print_bare_name(S, name);
            PutChar(S, '\'');
            if (type) {
                PrintToken(S, "::", 0, NO_COLOUR);
                PrintExpression(S, type, 0, 0);
            }
            ALGEB value = valuesOnly ? entry : IsNodeOfType(name, NAME) ? DAGElem(name, 1) : 0;
            if (value) {
                PrintToken(S, "=", TOKEN_SPACED, NO_COLOUR);
                PrintExpression(S, value, 8, 0);
            }
        }
    }
    PutChar(S, ')');
}

/* ---------------------------------------------------------- rtables */

struct Nest {
    ALGEB rtable;
    unsigned dimensions;
    int64_t budget;
};

int64_t extent(ALGEB rtable, unsigned dimension)
{
    SWORD lower = (SWORD)DAGElem(rtable, 7 + 2 * dimension);
    SWORD upper = (SWORD)DAGElem(rtable, 8 + 2 * dimension);
    return upper >= lower ? (int64_t)upper - (int64_t)lower + 1 : 0;
}

void print_nest(PrintState *S, Nest &nest, unsigned level)
{
    PutChar(S, '[');
    if (level + 1 >= nest.dimensions) {
        PrintToken(S, "...", 0, NO_COLOUR);
    } else {
        int64_t n = extent(nest.rtable, level);
        for (int64_t j = 0; j < n; j++) {
            if (j > 0)
                PutChar(S, ',');
            if (nest.budget-- <= 0 || PastColumnLimit(S)) {
                PrintToken(S, "...", 0, NO_COLOUR);
                break;
            }
            print_nest(S, nest, level + 1);
        }
    }
    PutChar(S, ']');
}

} // namespace

void SetModuleMembersSource(ModuleMembersProc source) { membersSource = source; }

ALGEB GetModuleMembers(ALGEB module, int kind)
{
    if (membersSource)
        return membersSource(module, kind);
    if (TavixKernel *k = getLocalActiveKernel())
        return GetModuleDetails(k, module, kind);
    if (IsNode(module) && (ALGEB)kind < DAGLength(module))
        return DAGElem(module, (ALGEB)kind);
    ALGEB d = IsNode(module) ? Word(module, 2) : 0;
    if (IsNode(d) && (ALGEB)kind < DAGLength(d))
        return DAGElem(d, (ALGEB)kind);
    return GetNULL();
}

void PrintModule(PrintState *S, ALGEB x)
{
    if (DAGTypeOf(x) == MODDEF) {
        print_module_form(S, x, 0);
        return;
    }
    ALGEB d = Word(x, 2);
    if (!kernel_active() || !IsNodeOfType(d, MODDEF))
        print_module_fallback(S, x);
    else if (is_record(d))
        print_record(S, x, d);
    else
        print_module_form(S, d, x);
}

void PrintRTable(PrintState *S, ALGEB x, int required)
{
    ALGEB length = DAGLength(x);
    unsigned dimensions = length > 5 ? (unsigned)(DAGElem(x, 5) & RT_DIMS_MASK) : 0;
    /* the bounds of every dimension and the two storage words */
    if (length < 9 + 2 * (ALGEB)dimensions)
        userror("unprintable data structure");
    ALGEB flags = DAGElem(x, 5) & 0xffffffffu;
    unsigned subtype = (unsigned)(flags >> RT_SHAPE_SHIFT) & RT_SHAPE_MASK;
    static const char *const HEADS[] = {"Array", "Matrix", "Vector", "Vector[row]"};
    PrintToken(S, HEADS[subtype], 0, NO_COLOUR);
    PutChar(S, '(');
    if (subtype == 0) {
        ALGEB indexing = DAGElem(x, 3);
        if (IsNodeOfType(indexing, EXPSEQ)) {
            for (ALGEB i = 1; i + 1 < DAGLength(indexing); i++) {
                ALGEB f = DAGElem(indexing, i);
                if (IsNodeOfType(f, EXPSEQ) && DAGLength(f) > 1)
                    f = DAGElem(f, 1);
                PrintExpression(S, f, required, 0);
                PutChar(S, ',');
            }
        }
    }
    for (unsigned k = 0; k < dimensions; k++) {
        if (subtype == 0) {
            PrintMachineInteger(S, (SWORD)DAGElem(x, 7 + 2 * k));
            PrintToken(S, "..", 0, NO_COLOUR);
        }
        PrintMachineInteger(S, (SWORD)DAGElem(x, 8 + 2 * k));
        PrintSeparator(S, ", ");
    }
    if (dimensions == 0) {
        PrintToken(S, "fill", 0, NO_COLOUR);
        BreakableSpace(S);
        PutChar(S, '=');
        BreakableSpace(S);
    } else {
        Nest nest{x, dimensions, MAX_NEST_BRACKETS};
        print_nest(S, nest, 0);
    }
    ALGEB options = RTableOptions(x);
    if (!IsNullWord(options)) {
        PrintSeparator(S, ", ");
        PrintExpression(S, options, 0, 0);
    }
    PutChar(S, ')');
}

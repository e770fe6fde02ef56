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
#include "core/dagutil.h"
#include "core/hashtab.h"
#include "core/errors.h"
#include "core/lineprinter_internal.h"
#include "core/uniquetab.h"

namespace {

/* The procedure or module definition in force, or 0 outside one. */
ALGEB active_context(const PrintState *S)
{
    // Outside a definition this field can hold a name instead: print_assign parks the left side
    // here while it prints a top-level procedure. The nesting count and the node type are
    // therefore both tested before the value is taken for a definition.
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
    // Word 0 is the header, so the entries are words 1 to length - 1. A sequence of three names
    // has length 4: i = 3 is accepted, while i = 4 gives 0 instead of a read past the node.
    if (!IsNodeOfType(seq, EXPSEQ) || i < 1 || i >= DAGLength(seq))
        return 0;
    return DAGElem(seq, (ALGEB)i);
}

// Anything but a sequence, or a list holding one, counts as empty, which agrees with
// sequence_entry finding no entry in it.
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
    // The order of these word numbers is the numbering itself, and a procedure uses just the
    // first. In a module definition with two locals and three exports, LOCAL 4 passes the locals,
    // becomes 2, and names the second export.
    const ALGEB lists[] = {2, 4, 10, 11};
    size_t count = DAGTypeOf(context) == MODDEF ? 4 : 1;
    for (size_t k = 0; k < count; k++) {
        ALGEB list = Word(context, lists[k]);
        uint64_t n = sequence_count(list);
        if (i <= n)
            return sequence_entry(list, i);
        // i is greater than n here, so the unsigned subtraction cannot wrap and i stays at least 1
        // for the next list.
        i -= n;
    }
    return 0;
}

// Finds the bare parameter behind its declaration. The wrappers come off from the outside in: the
// default value (ASSIGN), then the type (DCOLON), then a list, of which the first entry is taken.
// So x::integer := 5 gives x. A module definition has no parameters and gives 0.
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

// The lexical table in word 8 holds pairs, so index m uses words 2m - 1 and 2m. The sign of the
// index does not matter here: 2 and -2 both name the pair in words 3 and 4.
ALGEB lexical_entry(ALGEB context, SWORD index)
{
    if (index == 0)
        return 0;
    // Negating in unsigned arithmetic keeps the most negative index defined, where a signed
    // negation would overflow. The test after it keeps the doubling from wrapping round to a small
    // index that would pass the length check.
    uint64_t magnitude = index < 0 ? 0 - (uint64_t)index : (uint64_t)index;
    if (magnitude > UINT64_MAX / 2)
        return 0;
    uint64_t j = 2 * magnitude;
    ALGEB table = Word(context, 8);
    if (!IsNodeOfType(table, EXPSEQ) || j >= DAGLength(table))
        return 0;
    ALGEB e = DAGElem(table, (ALGEB)j);
    // The second word of the pair is normally what prints. A LOCAL, PARAM or LEXICAL there would
    // be looked up in the lists of the procedure now being printed, so for those, and for a
    // module, the first word of the pair stands in.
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

// Writes a form such as _loc[12]. tokenNesting is raised around the number so that a line break
// falling there is treated as one inside a token.
void print_placeholder(PrintState *S, const char *word, int colour, SWORD index)
{
    PrintToken(S, word, 0, colour);
    PutChar(S, '[');
    S->tokenNesting++;
    PrintMachineInteger(S, (int64_t)index);
    S->tokenNesting--;
    PutChar(S, ']');
}

// Indexed by the negated PARAM index: 0 is _npassed, -2 is procname and -10 is thisproc. The range
// test in PrintContextNode has to match the number of entries, and their order cannot change.
const char *const SPECIAL_PARAMETERS[] = {"_npassed", "_passed",  "procname", "_nresults",
                                          "_params",  "_nparams", "_rest",    "_nrest",
                                          "_options", "_noptions", "thisproc"};

// Accepts a single name as well as a sequence of them, since an option or attribute word may hold
// either. It does not look inside a list.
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

} // namespace

void PrintContextNode(PrintState *S, ALGEB x)
{
    SWORD index = (SWORD)Word(x, 1);
    ALGEB context = active_context(S);
    DAGType type = DAGTypeOf(x);
    // The special parameters need no enclosing definition, so they are handled before the context
    // is used. The lower bound keeps the index inside SPECIAL_PARAMETERS.
    if (type == PARAM && index <= 0 && index >= -10) {
        PrintToken(S, SPECIAL_PARAMETERS[-index], 0, COLOUR_SPECIAL_NAME);
        return;
    }
    ALGEB entry = 0;
    if (context && type == LOCAL) {
        entry = local_entry(context, index);
        // A local declared with a type is shown by its name alone where it is used;
        // parameter_entry does the same for parameters.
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

/* ---------------------------------------------------------- shared pieces */

bool IsNullWord(ALGEB x) { return !x || IsNULLSeq(x); }

ALGEB DeclarationList(ALGEB x)
{
    if (IsNodeOfType(x, LIST))
        x = Word(x, 1);
    return IsNullWord(x) ? 0 : x;
}

void OpenBlock(PrintState *S)
{
    if (S->indentMode)
        IndentRaise(S);
    else
        BreakableSpace(S);
}

void CloseBlock(PrintState *S)
{
    if (S->indentMode)
        IndentLower(S);
    else
        BreakableSpace(S);
}

void PrintStatementBody(PrintState *S, ALGEB body)
{
    // This comes before the test for an empty body, so with elision on, an empty branch of an if
    // or loop still shows "...".
    if (S->elide) {
        PrintToken(S, "...", 0, NO_COLOUR);
        return;
    }
    /* An empty body has no text of its own: "NULL" there would read back
       as a statement. */
    if (IsNullWord(body))
        return;
    PrintExpression(S, body, -1, 0);
    if (S->trailingSemicolon)
        PrintToken(S, ";", 0, NO_COLOUR);
}

void PrintDeclaration(PrintState *S, const char *keyword, ALGEB list)
{
    list = DeclarationList(list);
    if (!list)
        return;
    PrintToken(S, keyword, 0, COLOUR_DECLARATION);
    BreakableSpace(S);
    PrintExpression(S, list, 0, 0);
    PutChar(S, ';');
    if (S->indentMode)
        IndentSnap(S);
    else
        BreakableSpace(S);
}

void PrintOptionsDeclaration(PrintState *S, ALGEB options)
{
    options = DeclarationList(options);
    if (!options)
        return;
    // Length 2 is a header and one option, so the plural starts at length 3. This is settled
    // before the builtin rewrite below, which leaves the number of options as it was.
    bool many = IsNodeOfType(options, EXPSEQ) && DAGLength(options) > 2;
    ALGEB first = IsNodeOfType(options, EXPSEQ) ? DAGElem(options, 1) : options;
    /* builtin = n shows the builtin's name, on a copy */
    if (IsNodeOfType(first, EQUATION) && IsNameText(Word(first, 1), "builtin") &&
        IsImmInt(Word(first, 2))) {
        ALGEB shown = new3(HDR(EQUATION), DAGElem(first, 1), PredefinedName(ImmValue(DAGElem(first, 2))));
        if (IsNodeOfType(options, EXPSEQ)) {
            // The sequence belongs to the procedure being printed, so word 1 is replaced in a
            // copy. Writing into the original would change the procedure itself.
            options = CopyNode(options);
            DAGWords(options)[1] = shown;
        } else {
            options = shown;
        }
    }
    PrintDeclaration(S, many ? "options" : "option", options);
}

// With long delimiters a null longForm leaves a plain "end"; without them longForm is not looked
// at.
void PrintClosingKeyword(PrintState *S, const char *shortForm, const char *longForm, int colour)
{
    if (S->longDelimiters) {
        PrintToken(S, "end", 0, colour);
        if (longForm) {
            BreakableSpace(S);
            PrintToken(S, longForm, 0, colour);
        }
    } else {
        PrintToken(S, shortForm, 0, colour);
    }
}

ContextScope::ContextScope(PrintState *S, ALGEB context)
    : S(S), context(S->context), nesting(S->procNesting)
{
    // Within this body "context" is the parameter and hides the member of the same name, which the
    // initialiser list has already filled with the old value. The saving has to come first, as
    // these two lines overwrite both fields.
    S->context = context;
    S->procNesting++;
}

ContextScope::~ContextScope()
{
    // Here "context" is the member, the value saved on entry. Scopes nest as C++ objects do, so an
    // inner definition gives the outer one back its own lists for the rest of its body.
    S->context = context;
    S->procNesting = nesting;
}

/* ---------------------------------------------------------- procedures */

namespace {

/* Word 9's count of positional parameters, or every parameter when the
   record is missing or says more than there are. */
uint64_t positional_count(ALGEB proc, uint64_t n)
{
    ALGEB record = Word(proc, 9);
    if (!IsNode(record) || DAGLength(record) < 2)
        return n;
    // The count is a raw machine word from outside, so it is capped by the number of parameters.
    // With five parameters, 3 stands as it is, and 9 is taken as 5.
    uint64_t k = DAGElem(record, 1);
    return k <= n ? k : n;
}

// The space is part of the name's text, so a parameter whose name is just "$" is not mistaken for
// the marker.
bool is_end_marker(ALGEB x) { return IsNameText(x, " $"); }

// Writes each remembered result as a further assignment after the procedure: a key 0 with value 1
// under the name f adds "; f(0) := 1". A DCOLON key carries an index as well and prints as
// f[index](arguments). The entries follow the iteration order of the hash table.
void print_remember_table(PrintState *S, ALGEB name, ALGEB table)
{
    if (!IsNodeOfType(table, HASHTAB))
        return;
    HashIterator it;
    for (ALGEB *pair = hashfirst(table, &it) ? hashcurrent(&it) : nullptr; pair;
         pair = hashnext(&it)) {
        PrintSeparator(S, "; ");
        PrintExpression(S, name, 0, 0);
        ALGEB key = pair[0];
        if (IsNodeOfType(key, DCOLON)) {
            PutChar(S, '[');
            PrintExpression(S, DAGElem(key, 1), 0, 0);
            PutString(S, "](");
            PrintExpression(S, DAGElem(key, 2), 0, 0);
        } else {
            PutChar(S, '(');
            PrintExpression(S, key, 0, 0);
        }
        PutChar(S, ')');
        PrintToken(S, ":=", TOKEN_SPACED, NO_COLOUR);
        PrintExpression(S, pair[1], 0, 0);
    }
}

/* The body of an arrow, without the statement sequences of one statement
   around it. */
ALGEB arrow_body(ALGEB body)
{
    // IsArrowOperator unwraps the body in the same way before judging it, and the two have to
    // agree, or a body would be printed that was not the one tested. The step bound ends the loop
    // even on a sequence that contains itself.
    for (int step = 0; step < PRINT_MAX_NESTING && IsNodeOfType(body, STATSEQ) && DAGLength(body) == 2;
         step++)
        body = DAGElem(body, 1);
    return body;
}

void print_arrow(PrintState *S, ALGEB proc)
{
    ALGEB params = Word(proc, 1);
    // A lone plain name goes without parentheses, as in x -> x^2. A typed parameter is a DCOLON
    // and not a NAME, so it keeps them, and so do several parameters or none, which gives "()".
    ALGEB single = IsNodeOfType(params, EXPSEQ) && DAGLength(params) == 2 ? DAGElem(params, 1) : params;
    if (IsNodeOfType(single, NAME)) {
        PrintParameters(S, proc);
    } else {
        PutChar(S, '(');
        PrintParameters(S, proc);
        PutChar(S, ')');
    }
    PrintToken(S, "->", TOKEN_SPACED, NO_COLOUR);
    if (ALGEB locals = DeclarationList(Word(proc, 2))) {
        PrintToken(S, "local", 0, COLOUR_DECLARATION);
        BreakableSpace(S);
        PrintExpression(S, locals, 0, 0);
        PrintSeparator(S, "; ");
    }
    if (S->elide) {
        PrintToken(S, "...", 0, NO_COLOUR);
        return;
    }
    ALGEB body = arrow_body(Word(proc, 5));
    /* An empty body reads back from "()"; "(NULL)" would give the name. */
    if (IsNullWord(body)) {
        PutString(S, "()");
        return;
    }
    // The level asked of the body decides whether it gets parentheses of its own. The default is
    // 1; if and try statements, and a sequence holding one loop, are asked for 0, and a bare loop
    // for -100, the level also used inside parentheses.
    int level = 1;
    if (IsNodeOfType(body, FOR))
        level = -100;
    else if (IsNodeOfType(body, IF) || IsNodeOfType(body, TRY))
        level = 0;
    else if (IsNodeOfType(body, EXPSEQ) && DAGLength(body) == 2 && IsNodeOfType(DAGElem(body, 1), FOR))
        level = 0;
    PrintExpression(S, body, level, 0);
}

void print_full_proc(PrintState *S, ALGEB proc)
{
    PrintToken(S, "proc", 0, COLOUR_KEYWORD);
    // Indent mode writes "proc( x )" with places to break inside the parentheses; otherwise it is
    // "proc (x)".
    if (S->indentMode) {
        PutChar(S, '(');
        BreakableSpace(S);
        PrintParameters(S, proc);
        BreakableSpace(S);
        PutChar(S, ')');
    } else {
        BreakableSpace(S);
        PutChar(S, '(');
        PrintParameters(S, proc);
        PutChar(S, ')');
    }
    // Word 11 exists only in a node of at least 12 words, the header included, so the length is
    // tested before the read. The semicolon ends this part before the declarations begin.
    if (DAGLength(proc) >= 12 && !IsNullWord(DAGElem(proc, 11))) {
        if (S->indentMode)
            BreakableSpace(S);
        PrintToken(S, "::", 0, NO_COLOUR);
        if (S->indentMode)
            BreakableSpace(S);
        PrintExpression(S, DAGElem(proc, 11), 0, 0);
        PutChar(S, ';');
    }
    OpenBlock(S);
    PrintDeclaration(S, "local", Word(proc, 2));
    PrintDeclaration(S, "global", Word(proc, 7));
    PrintOptionsDeclaration(S, Word(proc, 3));
    PrintDeclaration(S, "description", Word(proc, 6));
    ALGEB body = Word(proc, 5);
    // Outside indent mode an empty body needs no closing space, because OpenBlock or the last
    // declaration has already left one. In indent mode the raise from OpenBlock still has to be
    // undone.
    if (!IsNullWord(body)) {
        PrintStatementBody(S, body);
        CloseBlock(S);
    } else if (S->indentMode) {
        IndentLower(S);
    }
    PrintClosingKeyword(S, "end", "proc", COLOUR_KEYWORD);
}

void print_proc(PrintState *S, ALGEB proc)
{
    // Both values are read before ContextScope replaces them. At nesting 0 the context is the name
    // print_assign left there, which the remember table needs.
    bool outermost = S->procNesting == 0;
    ALGEB assignedTo = S->context;
    {
        ContextScope scope(S, proc);
        if (IsArrowOperator(proc)) {
            print_arrow(S, proc);
            return;
        }
        print_full_proc(S, proc);
    }
    // The scope has ended by now, so the table's keys and values are printed outside the procedure
    // and are not resolved against its locals.
    if (outermost && assignedTo)
        print_remember_table(S, assignedTo, Word(proc, 4));
}

/* ---------------------------------------------------------- statements */

void print_for(PrintState *S, ALGEB x)
{
    ALGEB length = DAGLength(x);
    // A counting loop has seven words after the header: variable, from, by, to, while, body and
    // until. The other form has in, while and body after the variable. In both, the until
    // condition is taken from the last word.
    bool counting = length == 8;
    bool wrote = false;
    // Writes one keyword and its value, with a space in front only when an earlier clause was
    // written, so a loop without a variable does not begin with a blank.
    auto clause = [&](const char *keyword, ALGEB value) {
        if (wrote)
            BreakableSpace(S);
        PrintToken(S, keyword, 0, COLOUR_KEYWORD);
        BreakableSpace(S);
        PrintExpression(S, value, 0, 0);
        wrote = true;
    };
    ALGEB variable = Word(x, 1);
    if (!IsNullWord(variable)) {
        PrintToken(S, "for", 0, COLOUR_KEYWORD);
        BreakableSpace(S);
        PrintExpression(S, variable, -1, 0);
        wrote = true;
    }
    ALGEB whilePart;
    ALGEB body;
    if (counting) {
        // Clauses that equal the defaults are left out: a loop over i from 1 by 1 to 10 prints as
        // "for i to 10 do". With no clause left, the loop starts at "do".
        if (!IsImmValue(Word(x, 2), 1) && Word(x, 2))
            clause("from", Word(x, 2));
        if (!IsImmValue(Word(x, 3), 1) && Word(x, 3))
            clause("by", Word(x, 3));
        if (!IsNullWord(Word(x, 4)))
            clause("to", Word(x, 4));
        whilePart = Word(x, 5);
        body = Word(x, 6);
    } else {
        clause("in", Word(x, 2));
        whilePart = Word(x, 3);
        body = Word(x, 4);
    }
    if (whilePart && !IsNameText(whilePart, "true"))
        clause("while", whilePart);
    if (wrote)
        BreakableSpace(S);
    PrintToken(S, "do", 0, COLOUR_KEYWORD);
    OpenBlock(S);
    PrintStatementBody(S, body);
    CloseBlock(S);
    ALGEB until = length > 2 ? DAGElem(x, length - 1) : 0;
    // An until condition takes the place of the closing keyword, so the loop ends in either
    // "until" and its condition or "od", not both. A condition of false counts as none.
    if (until && !IsNameText(until, "false")) {
        PrintToken(S, "until", 0, COLOUR_KEYWORD);
        BreakableSpace(S);
        PrintExpression(S, until, 0, 0);
    } else {
        PrintClosingKeyword(S, "od", "do", COLOUR_KEYWORD);
    }
}

void print_if(PrintState *S, ALGEB x)
{
    ALGEB length = DAGLength(x);
    ALGEB i = 1;
    // Conditions and bodies come in pairs, and a word left over is the else body. With length 6, i
    // = 1 and 3 print "if" and "elif", and i = 5 is the else; with length 5 nothing is left over.
    for (; i + 1 < length; i += 2) {
        // Each arm closes the block of the one before it, and the CloseBlock after the loop and
        // the else part closes the last. An added arm must keep this balance, or the indentation
        // drifts.
        if (i > 1)
            CloseBlock(S);
        PrintToken(S, i == 1 ? "if" : "elif", 0, COLOUR_KEYWORD);
        BreakableSpace(S);
        PrintExpression(S, DAGElem(x, i), 0, 0);
        BreakableSpace(S);
        PrintToken(S, "then", 0, COLOUR_KEYWORD);
        OpenBlock(S);
        PrintStatementBody(S, DAGElem(x, i + 1));
    }
    if (i < length) {
        CloseBlock(S);
        PrintToken(S, "else", 0, COLOUR_KEYWORD);
        OpenBlock(S);
        PrintStatementBody(S, DAGElem(x, i));
    }
    CloseBlock(S);
    PrintClosingKeyword(S, "fi", "if", COLOUR_KEYWORD);
}

void print_try(PrintState *S, ALGEB x)
{
    ALGEB length = DAGLength(x);
    // The header, the body and the catch pairs make an even length, so an odd one means a finally
    // body at the end. With length 5, end is 4: words 2 and 3 are one catch, and word 4 is left
    // for finally.
    bool hasFinally = length % 2 == 1 && length >= 3;
    ALGEB end = hasFinally ? length - 1 : length;
    PrintToken(S, "try", 0, COLOUR_EXCEPTION);
    OpenBlock(S);
    PrintStatementBody(S, Word(x, 1));
    for (ALGEB i = 2; i + 1 < end; i += 2) {
        CloseBlock(S);
        PrintToken(S, "catch", 0, COLOUR_EXCEPTION);
        ALGEB strings = DAGElem(x, i);
        // A catch without strings prints as "catch:" with no space before the colon.
        if (!IsNullWord(strings)) {
            BreakableSpace(S);
            PrintExpression(S, strings, 0, 0);
        }
        PrintToken(S, ":", 0, NO_COLOUR);
        OpenBlock(S);
        PrintStatementBody(S, DAGElem(x, i + 1));
    }
    if (hasFinally) {
        CloseBlock(S);
        PrintToken(S, "finally", 0, COLOUR_EXCEPTION);
        OpenBlock(S);
        PrintStatementBody(S, DAGElem(x, length - 1));
    }
    CloseBlock(S);
    // Without long delimiters this statement closes with a plain "end", as it has no short keyword
    // of its own like "fi" or "od". print_use does the same.
    PrintToken(S, "end", 0, COLOUR_EXCEPTION);
    if (S->longDelimiters) {
        BreakableSpace(S);
        PrintToken(S, "try", 0, COLOUR_EXCEPTION);
    }
}

void print_use(PrintState *S, ALGEB x)
{
    PrintToken(S, "use", 0, COLOUR_KEYWORD);
    BreakableSpace(S);
    // A list of bindings is opened up, so the sequence inside it is printed and not the list
    // itself.
    ALGEB bindings = Word(x, 1);
    PrintExpression(S, IsNodeOfType(bindings, LIST) ? Word(bindings, 1) : bindings, 0, 0);
    BreakableSpace(S);
    PrintToken(S, "in", 0, COLOUR_KEYWORD);
    OpenBlock(S);
    PrintStatementBody(S, Word(x, 2));
    CloseBlock(S);
    PrintToken(S, "end", 0, COLOUR_KEYWORD);
    if (S->longDelimiters) {
        BreakableSpace(S);
        PrintToken(S, "use", 0, COLOUR_KEYWORD);
    }
}

bool has_protected(ALGEB attributes)
{
    return IsNameText(attributes, "protected") || has_name(attributes, "protected");
}

void print_quoted_name(PrintState *S, const char *before, ALGEB name, const char *after)
{
    PutString(S, before);
    PrintExpression(S, name, 0, 0);
    PutString(S, after);
}

void print_assign(PrintState *S, ALGEB x)
{
    ALGEB lhs = Word(x, 1), rhs = Word(x, 2);
    ALGEB attributes = IsNodeOfType(lhs, NAME) ? GetAttributes(lhs) : 0;
    bool topLevel = S->procNesting == 0;
    bool isProtected = attributes && has_protected(attributes);
    // The unprotect and protect calls are written around the assignment only at top level; an
    // assignment inside a procedure body prints without them.
    bool unprotected = S->protect && topLevel && isProtected;
    if (unprotected) {
        PrintToken(S, "unprotect", 0, NO_COLOUR);
        print_quoted_name(S, "('", lhs, "'); ");
    }
    /* a statement on the left (an assignment the reader took in parentheses)
       keeps them, or the text reads as two assignments in a row */
    PrintExpression(S, lhs, 0, 0);
    PrintToken(S, ":=", TOKEN_SPACED, NO_COLOUR);
    // A name assigned to itself is wrapped in an UNEVAL node, so it prints as x := 'x'. The nodes
    // are compared by identity, not by their structure.
    if (rhs == lhs && S->quoteThreshold == 0) {
        PrintExpression(S, new2(HDR(UNEVAL), lhs), 0, 0);
    } else if (topLevel && IsNodeOfType(rhs, PROC)) {
        /* the procedure prints its remember table against this name */
        ScopedSetting<ALGEB> assignedTo(S->context, lhs);
        PrintExpression(S, rhs, 0, 0);
    } else {
        PrintExpression(S, rhs, 0, 0);
    }
    bool onlyProtected = isProtected && IsNameText(attributes, "protected");
    // A name whose sole attribute is "protected" is left to the protect call below. With further
    // attributes the whole set goes into setattribute, and the early return skips protect because
    // "protected" is already in that set.
    if ((!isProtected || !onlyProtected) && S->attributeForm && topLevel && !IsNullWord(attributes)) {
        PutString(S, "; ");
        PrintToken(S, "setattribute", 0, NO_COLOUR);
        print_quoted_name(S, "('", lhs, "',");
        PrintExpression(S, attributes, 0, 0);
        PutChar(S, ')');
        return;
    }
    if (unprotected) {
        PutString(S, "; ");
        PrintToken(S, "protect", 0, NO_COLOUR);
        print_quoted_name(S, "('", lhs, "')");
    }
}

/* keyword, operand word 1 (when not NULL) */
void print_keyword_statement(PrintState *S, const char *keyword, int colour, ALGEB x, bool always)
{
    PrintToken(S, keyword, 0, colour);
    // A missing operand leaves the keyword alone in every case. One that is present but NULL is
    // still printed when "always" is set, as for read and break, and dropped otherwise, so a
    // return of NULL is just "return".
    ALGEB operand = DAGLength(x) >= 2 ? DAGElem(x, 1) : 0;
    if (operand && (always || !IsNullWord(operand))) {
        BreakableSpace(S);
        PrintExpression(S, operand, 0, 0);
    }
}

} // namespace

void PrintParameters(PrintState *S, ALGEB proc)
{
    // Two layouts arrive here. The kernel's is a flat list with " $" at position k and the keyword
    // parameters after it; the reader's holds keyword parameters in SET nodes and the marker where
    // it was written. From the kernel, a, b, " $", c with k = 3 prints as "a, b, {c}, $".
    ALGEB params = Word(proc, 1);
    if (IsNodeOfType(params, LIST))
        params = Word(params, 1);
    if (IsNullWord(params))
        return;
    bool isSeq = IsNodeOfType(params, EXPSEQ);
    uint64_t n = isSeq ? DAGLength(params) - 1 : 1;
    uint64_t k = positional_count(proc, n);
    bool braceOpen = false, marker = false, skipSeparator = false, any = false;
    /* the reader's count leaves out its keyword sets, after which it keeps
       any positional parameter written there */
    uint64_t unbraced = 0;
    for (uint64_t i = 1; i <= n; i++) {
        ALGEB p = isSeq ? DAGElem(params, (ALGEB)i) : params;
        // Position i would also count the keyword sets. For a, {c}, b with k = 2, b is the third
        // entry but the second unbraced one, so it stays outside the braces.
        unbraced += !IsNodeOfType(p, SET);
        /* The kernel keeps the end of the positional parameters as " $" at
           position k, before the keyword parameters; it prints at the end. */
        if (is_end_marker(p) && i == k) {
            // The separator is written now, and skipSeparator holds back the next one. It then
            // stands before the opening brace, or before the final "$" when no parameter follows.
            if (any)
                PrintSeparator(S, ", ");
            marker = true;
            skipSeparator = true;
            continue;
        }
        if (any && !skipSeparator)
            PrintSeparator(S, ", ");
        skipSeparator = false;
        any = true;
        if (is_end_marker(p)) {
            /* the reader's form: the marker stands where it was written */
            PutChar(S, '$');
            continue;
        }
        // Opened at most once, at the first parameter past the positional count, and closed after
        // the loop, so the remaining keyword parameters share one pair of braces.
        if (unbraced > k && !braceOpen && !IsNodeOfType(p, SET)) {
            PutChar(S, '{');
            braceOpen = true;
        }
        if (IsNodeOfType(p, SET)) {
            /* the reader's form: keyword parameters in braces of their own */
            PutChar(S, '{');
            ALGEB inner = Word(p, 1);
            if (IsNodeOfType(inner, EXPSEQ))
                for (ALGEB j = 1; j < DAGLength(inner); j++) {
                    if (j > 1)
                        PrintSeparator(S, ", ");
                    PrintExpression(S, DAGElem(inner, j), -100, 0);
                }
            else
                PrintExpression(S, inner, -100, 0);
            PutChar(S, '}');
        } else {
            PrintExpression(S, p, -100, 0);
        }
    }
    if (braceOpen) {
        PutChar(S, '}');
        // The separator written at the marker was used up in front of the brace, so "$" needs
        // another here.
        if (marker)
            PrintSeparator(S, ", ");
    }
    if (marker)
        PutChar(S, '$');
}

// Sends each kind of program node to its printer. The level asked for matters only to rtables, and
// the flags are not used. A node type without a case raises an error instead of being left out of
// the text.
void PrintProgramNode(PrintState *S, ALGEB x, int required, int)
{
    switch (DAGTypeOf(x)) {
    case PROC:
        print_proc(S, x);
        return;
    case MODDEF:
    case MODULE:
        PrintModule(S, x);
        return;
    case RTABLE:
        PrintRTable(S, x, required);
        return;
    case ASSIGN:
        print_assign(S, x);
        return;
    case FOR:
        print_for(S, x);
        return;
    case IF:
        print_if(S, x);
        return;
    case TRY:
        print_try(S, x);
        return;
    case USE:
        print_use(S, x);
        return;
    case STATSEQ:
        PrintSequence(S, x, 1, "; ");
        return;
    case READ:
        print_keyword_statement(S, "read", COLOUR_KEYWORD, x, true);
        return;
    case SAVE:
        print_keyword_statement(S, "save", COLOUR_KEYWORD, x, true);
        return;
    case STOP:
        PrintToken(S, "quit", 0, COLOUR_INTERRUPTION);
        return;
    case ERROR:
        print_keyword_statement(S, "error", COLOUR_EXCEPTION, x, false);
        return;
    case RETURN:
        print_keyword_statement(S, "return", COLOUR_INTERRUPTION, x, false);
        return;
    case BREAK:
        print_keyword_statement(S, "break", COLOUR_INTERRUPTION, x, true);
        return;
    case NEXT:
        print_keyword_statement(S, "next", COLOUR_INTERRUPTION, x, true);
        return;
    default:
        userror("unprintable data structure");
    }
}

// Decides between the arrow form and the full "proc" form. Both options must be present, and the
// procedure may hold nothing the arrow form does not print: certain statements, several statements
// in a row, globals, a description or a type after the parameter list.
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
    // A zero word rules the arrow out, but a NULL sequence does not; print_arrow writes that body
    // as "()".
    if (!body)
        return false;
    // The body may be an immediate value and not a node, so its type is read only after this test.
    // A STATSEQ still found here does not hold exactly one statement, or is nested past the step
    // bound.
    if (IsNode(body)) {
        switch (DAGTypeOf(body)) {
        case READ: case SAVE: case STATSEQ: case STOP: case ERROR: case RETURN: case BREAK:
        case NEXT: case USE:
            return false;
        default:
            break;
        }
    }
    if (!IsNullWord(Word(proc, 7)) || !IsNullWord(Word(proc, 6)))
        return false;
    return DAGLength(proc) < 12 || IsNullWord(DAGElem(proc, 11));
}

// Builds the declaration that is printed for a static member: x becomes x::static, and x::T
// becomes x::static(T). New nodes are made, so the member list being printed is left as it is.
ALGEB MakeStaticDeclaration(ALGEB name)
{
    const int STATIC_NAME = 155;
    // The name is taken from the table of predefined names when that slot is filled, and installed
    // by its text otherwise.
    ALGEB staticName = lumoNamesState[STATIC_NAME] ? lumoNamesState[STATIC_NAME] : naminstall("static");
    // Makes a separate local name with the same text and the same word 1, so the shared name is
    // not touched. Anything that is not a NAME passes through as it is.
    auto bare = [](ALGEB x) {
        return IsNodeOfType(x, NAME) ? newLocalName(NameText(x), Word(x, 1), GetNULL()) : x;
    };
    if (IsNodeOfType(name, DCOLON))
        return new3(HDR(DCOLON), bare(Word(name, 1)),
                    newFUNCTION(staticName, new2(HDR(EXPSEQ), Word(name, 2))));
    return new3(HDR(DCOLON), bare(name), staticName);
}

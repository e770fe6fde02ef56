/*
** The line printer's state and its operations, shared by the files that
** print the different families of nodes.
*/
#ifndef TAVIX_CORE_LINEPRINTER_INTERNAL_H
#define TAVIX_CORE_LINEPRINTER_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "connection/colours.h"
#include "core/lineprinter.h"
#include "core/outputsink.h"

/* Deepest nesting of PrintExpression. A level of an operator call passes
   through up to six of the printer's frames; this keeps a print well within
   a Windows main thread's 1 MB of stack. */
enum { PRINT_MAX_NESTING = 1000 };

/* Token flags */
enum {
    TOKEN_SPACED = 1,          /* a space before and after */
    TOKEN_ELEMENTWISE = 2,     /* "~" after the operator, and spaced */
    TOKEN_NO_SPACE_BEFORE = 4,
    TOKEN_NO_SPACE_AFTER = 8,
    TOKEN_TILDE_GUARD = 16     /* a name beginning with "~" gets a space in front */
};

/* Binding level of a FUNCTION whose head names no operator. */
enum { CALL_LEVEL = 17 };

struct PrintState {
    /* options */
    bool raw, attributeForm, keepTildes, debug, rtableCalls, noEscapes, protect, truncate;
    bool noModulePrefix, colours, longDelimiters, elide;
    int indentMode;            /* bits 16-23; 0 when off */

    int tokenNesting;          /* atomic outputs in progress: a break now falls inside one */
    int depth;                 /* PrintExpression levels, sequences not counted */
    int nesting;               /* every PrintExpression level, for the depth limit */
    int quoteThreshold;
    int procNesting;
    ALGEB context;
    int memberRecursion;
    bool memberErrorProcPushed; /* pushed when memberRecursion went from 0 to 1 */
    int recordNesting, recordLimit;

    PrintPutCharProc putChar;
    PrintErrorProc error;
    void *user;
    OutputSink *sink;

    /* Characters written so far, and the count at which a name beginning
       with "~" must be kept apart from the operator before it: it may be
       deep inside the operand, as in a*(~x)!. */
    uint64_t written, tildeGuardAt;

    int baseIndent, indent;
    bool joinNextLine;         /* the line feed being written ends a line with the continuation mark */
    int colour;
    bool colourPending;
    int width;

    /* interface settings read at the start */
    int indentUnit;
    bool trailingSemicolon;
    const char *imaginaryUnit;
};

/* ---- core (lineprinter.cpp) ---- */
void PrintExpression(PrintState *S, ALGEB x, int required, int flags);
void PrintToken(PrintState *S, const char *text, int flags, int colour);
void PrintQuoted(PrintState *S, const char *text, size_t length, char quote, int flags);
void PrintSeparator(PrintState *S, const char *text);
void PrintSequence(PrintState *S, ALGEB node, ALGEB index, const char *separator);
int BindingLevel(PrintState *S, ALGEB x);
bool NeedsQuoting(const char *text);
void PutChar(PrintState *S, int ch);
void PutString(PrintState *S, const char *text);
/* A space, or a line break when the column has reached the width minus 1. */
void BreakableSpace(PrintState *S);
/* "(" x ")" with the inner level -100. */
void PrintParenthesized(PrintState *S, ALGEB x, int flags);
/* Breaks the line where a token or number would not fit: a continuation
   backslash inside a token, the continuation indent, a line feed. */
void BreakLine(PrintState *S);
void SetColour(PrintState *S, int slot);
/* Indentation steps; each but the continuation ends with a line feed. */
void IndentRaise(PrintState *S);
void IndentLower(PrintState *S);
void IndentSnap(PrintState *S);
void IndentContinue(PrintState *S);
bool PastColumnLimit(const PrintState *S);

/* ---- numbers, sums, products, series, polynomials (lineprinter_arith.cpp) ---- */
/* Digits of an integer's magnitude; a "." before the last point digits
   (point < 0: none). */
void PrintDigits(PrintState *S, ALGEB integer, int64_t point);
void PrintMachineInteger(PrintState *S, int64_t v);
void PrintFloat(PrintState *S, ALGEB x);
void PrintHFloat(PrintState *S, ALGEB x);
void PrintComplex(PrintState *S, ALGEB x);
void PrintSum(PrintState *S, ALGEB x, int required, int flags);
void PrintProd(PrintState *S, ALGEB x, int required, int flags);
void PrintSeries(PrintState *S, ALGEB x);
void PrintZppoly(PrintState *S, ALGEB x);
void PrintSdpoly(PrintState *S, ALGEB x);
bool PrintsWithMinus(PrintState *S, ALGEB x, int required);
/* What a sum y*1 or a product y^1 prints as: y, at the level asked of it. */
ALGEB Transparent(ALGEB x);
int FloatLevel(ALGEB x);
int HFloatLevel(ALGEB x);

/* ---- calls (lineprinter_calls.cpp) ---- */
void PrintFunction(PrintState *S, ALGEB x, int required, int flags);
int FunctionLevel(PrintState *S, ALGEB x);
int OperatorCallPrecedence(ALGEB call, int fallback);
/* The level for an operand of "::" or of a neutral operator: the reader
   applies a postfix "!" to the whole operation, so a factorial operand
   keeps its parentheses; and it takes only a prefix form on either side of
   "::" (and after a prefix neutral operator), so an infix neutral operation
   there keeps them too, and so does a call of "&*" or of a doubled
   operator such as "&&+", neither of which is a prefix form. A sum y*1
   counts as y. */
int TightOperandLevel(ALGEB x, int level);

/* ---- procedure context and program nodes (lineprinter_program.cpp) ---- */
void PrintContextNode(PrintState *S, ALGEB x);
void PrintProgramNode(PrintState *S, ALGEB x, int required, int flags);
void PrintParameters(PrintState *S, ALGEB proc);
/* A null word or NULL. */
bool IsNullWord(ALGEB x);
/* A declaration list (an EXPSEQ, or a LIST holding it), or 0 when NULL. */
ALGEB DeclarationList(ALGEB x);
/* After "proc", "do", "then" ...: a raise in indent mode, else a space. */
void OpenBlock(PrintState *S);
/* After a body: a lower in indent mode, else a space. */
void CloseBlock(PrintState *S);
/* "..." when bodies are elided, else the statements (and ";" with
   trailingsemicolon). */
void PrintStatementBody(PrintState *S, ALGEB body);
/* keyword list; then a snap in indent mode, else a space. Nothing for NULL. */
void PrintDeclaration(PrintState *S, const char *keyword, ALGEB list);
/* "option" or "options", a builtin number shown by its name. */
void PrintOptionsDeclaration(PrintState *S, ALGEB options);
/* "end" longForm with long delimiters, else shortForm. */
void PrintClosingKeyword(PrintState *S, const char *shortForm, const char *longForm, int colour);

/* The procedure or module definition whose locals are being printed, for
   the scope's lifetime; restored however the scope is left. */
class ContextScope {
public:
    ContextScope(PrintState *S, ALGEB context);
    ~ContextScope();
    ContextScope(const ContextScope &) = delete;
    ContextScope &operator=(const ContextScope &) = delete;

private:
    PrintState *S;
    ALGEB context;
    int nesting;
};

/* A field of the print state set for the scope's lifetime and restored
   however the scope is left. */
template <typename T>
class ScopedSetting {
public:
    ScopedSetting(T &slot, T value) : slot(slot), saved(slot) { slot = value; }
    ~ScopedSetting() { slot = saved; }
    ScopedSetting(const ScopedSetting &) = delete;
    ScopedSetting &operator=(const ScopedSetting &) = delete;

private:
    T &slot;
    T saved;
};

/* ---- modules, records and rtables (lineprinter_modules.cpp) ---- */
void PrintModule(PrintState *S, ALGEB x);
void PrintRTable(PrintState *S, ALGEB x, int required);
/* The (member, value) pairs of one kind of a module's members: from the
   active kernel, else from the module's or its definition's word kind. */
ALGEB GetModuleMembers(ALGEB module, int kind);
/* Where member lists come from instead of the active kernel (tests); null
   restores the kernel. */
typedef ALGEB (*ModuleMembersProc)(ALGEB module, int kind);
void SetModuleMembersSource(ModuleMembersProc source);

/* ---- small helpers ---- */
static inline ALGEB Word(ALGEB x, ALGEB i) { return i < DAGLength(x) ? DAGElem(x, i) : 0; }
static inline bool IsNameText(ALGEB x, const char *text)
{
    return IsNodeOfType(x, NAME) && DAGLength(x) > 3 && strcmp(NodeText(x), text) == 0;
}
static inline const char *NameText(ALGEB x) { return DAGLength(x) > 3 ? NodeText(x) : ""; }
static inline bool IsImmValue(ALGEB x, SWORD v) { return IsImmInt(x) && ImmValue(x) == v; }

#endif

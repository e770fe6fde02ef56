/*
** The expressions the grammar's actions build, one function per kind of
** node, so that the grammar file holds only the shape of the language.
**
** Builders may extend a sequence, sum or product they are given with
** Append2: every such node was made by this parse and is held by nothing but
** the value stack. Grammar errors go through ParseError and do not return.
*/
#ifndef TAVIX_CORE_PARSEBUILD_H
#define TAVIX_CORE_PARSEBUILD_H

#include "core/parsedata.h"

/* An operator token's kind, or-ed with this when a bare '~' followed it. */
enum { OP_ELEMENTWISE = 0x10000 };

/* ---- tokens along the rules ---- */

/* A token spanning rhs[0] .. rhs[n-1] (the current position when n is 0)
   that holds value; the n tokens go back to the pool. */
ParseToken *ReduceRule(ParseToken **rhs, int n, ALGEB value);
/* The same for an operator: value is its NAME (null: the first token's
   value), op its kind, marked element-wise when asked. */
ParseToken *OperatorRule(ParseToken **rhs, int n, const char *name, int kind, bool elementwise);
/* A token covering both tokens' spans, a fresh location built on demand. */
ParseToken *MergeTokenLocations(const ParseToken *first, const ParseToken *last);
/* The location expression of a token, or NULL when tracking is off. */
ALGEB LocationOrNULL(ParseToken *token);

/* Reports a message of the grammar itself. */
[[noreturn]] void GrammarError(const char *message);

/* ---- small pieces ---- */

ALGEB Name(const char *text);
/* EXPSEQ(x), a fresh node this parse may extend. */
ALGEB SeqOf(ALGEB x);
/* x itself when it is an EXPSEQ, else EXPSEQ(x). */
ALGEB AsSeq(ALGEB x);
/* The element of a one-element EXPSEQ, else x. */
ALGEB Unwrap(ALGEB x);
/* The element of a one-element EXPSEQ unless that element is a loop. */
ALGEB UnwrapParenthesized(ALGEB x);
ALGEB Call1(const char *head, ALGEB a);
ALGEB Call2(ALGEB head, ALGEB a, ALGEB b);
/* head(args) with args taken as a sequence. */
ALGEB CallSeq(const char *head, ALGEB args);
ALGEB Stop(void);
ALGEB EndOfInputMarker(void);
/* The expression of label n ("undefined label" when there is none). */
ALGEB LabelExpression(ALGEB n);

/* ---- operators ---- */

ALGEB BuildBinary(const ParseToken *op, ALGEB a, ALGEB b);
ALGEB BuildPrefix(int kind, bool elementwise, ALGEB opName, ALGEB x);
ALGEB BuildPostfix(int kind, bool elementwise, ALGEB opName, ALGEB x);
/* Reports two power operators in a row. */
[[noreturn]] void AmbiguousPower(const ParseToken *first, const ParseToken *second);
ALGEB BuildRange(ALGEB a, ALGEB b);
ALGEB BuildAssuming(ALGEB op, ALGEB left, ALGEB right);
ALGEB BuildCatenate(const ParseToken *op, ALGEB a, ALGEB b);

/* ---- numbers ---- */

ALGEB FloatOf(ALGEB mantissa, ALGEB exponent);
/* "1." */
ALGEB FloatFromInteger(const ParseToken *integer);
/* ".5" and ".5e3" */
ALGEB FloatFromFraction(const ParseToken *fraction);
/* "1.5" and "1.5e3" */
ALGEB FloatFromParts(const ParseToken *integer, const ParseToken *fraction);
ALGEB FloatFromReal(const ParseToken *real);

/* ---- the matrix constructor ---- */

ALGEB AngleStart(ALGEB item);
ALGEB AngleAdd(ALGEB group, int separator, ALGEB item);
ALGEB AngleClose(ALGEB group);

/* ---- statements ---- */

ALGEB BuildBreakNext(ALGEB kind, ALGEB label, ALGEB guard);
/* A FOR of length 8 whose clause words are 0 until given. */
ALGEB LoopClausesStart(void);
ALGEB LoopClause(ALGEB clauses, int word, ALGEB value, const char *repeated);
ALGEB BuildFor(ALGEB variable, ALGEB clauses, ALGEB body, ALGEB until);
ALGEB BuildForIn(ALGEB variable, ALGEB container, ALGEB whilePart, ALGEB body, ALGEB until);
ALGEB BuildTry(ALGEB body, ALGEB catches, ALGEB finallyPart);
ALGEB BuildUseBinding(ALGEB reference);

/* ---- parameters and declarations ---- */

/* T of "::~T" as the coerced type. */
ALGEB CoercedType(ALGEB type);

/* ---- procedures, modules, arrows ---- */

ALGEB ProcHeader(ALGEB params, ALGEB returnType);
ALGEB ModuleHeader(ALGEB params, ALGEB name);
/* Appends head(decls) to the body word. */
ALGEB HeaderDeclaration(ALGEB node, const char *head, ALGEB decls);
ALGEB HeaderUses(ALGEB node, ALGEB bindings);
ALGEB HeaderOptions(ALGEB node, ALGEB items, bool once);
ALGEB HeaderDescription(ALGEB node, ALGEB items);
/* Header, body and end: the whole procedure or module, its location
   taken from the whole span. */
ParseToken *ProcRule(ParseToken **rhs, int n, bool module);
ALGEB ArrowHead(ALGEB params);
ALGEB ArrowLocals(ALGEB arrow, ALGEB decls);
/* Head and body: the arrow procedure. */
ParseToken *ArrowRule(ParseToken **rhs, int n);

#endif

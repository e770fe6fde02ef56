/*
** The grammar of the language: one statement per parse.
**
** Token kinds are those of core/tokens.h, declared here in the same order so
** that they get the same numbers (checked at the end of the file); single
** characters stand for themselves. Every semantic value is a token record
** of the lexer's pool: the actions build each rule's expression with the
** builders of core/parsebuild.h and hand the consumed records back.
**
** The expression levels exist three times: the general ones, the ones inside
** '<' ... '>' (suffix A: no bare '<' and '>' relations, so that '>' closes
** the constructor) and the ones of loop-variable and tuple types (suffix T:
** no "in", so that "for x::T in L" reads).
**
** Conflicts, all resolved by shifting, which is the reading the language
** wants:
**  - 3: an integer followed by a decimal-point dot, or by a dot without
**    white space before it, starts a number ("1.5", "2."), never the dot
**    operator; "2.x" is then a syntax error and "2 . x" the dot operator.
**  - 1: "end" followed by "do" closes the loop that "end" ends ("end do"),
**    not an inner loop ended by a bare "end" followed by the outer loop's
**    body, as in "for i from x -> do ... end do".
**  - 1: the "until" condition of a loop inside '<' ... '>' is a general
**    expression, so a '>' after its operand is a relation, not the end of
**    the constructor; parentheses around the loop close it.
*/

%require "3.8"
%define api.pure full
%define api.value.type {ParseToken *}
%define api.token.prefix {B_}
%define parse.error simple
%parse-param {ParseCall *call}
%lex-param {ParseCall *call}
%expect 5

%code requires {
#include "core/parsedata.h"
/* What one run of the generated driver needs besides the lexer's record. */
struct ParseCall {
    ParseTavixData *P;
    void *stackBlock;   /* the stacks once they outgrow the call's storage */
};
int RunParser(ParseCall *call);
}

%code {
#include <stdlib.h>

#include "core/dagutil.h"
#include "core/errors.h"
#include "core/exceptions.h"
#include "core/lexer.h"
#include "core/parsebuild.h"
#include "core/parser.h"
#include "core/tokens.h"

/* The stacks start with room for 200 entries in the driver's frame and grow
   by doubling into one heap block, up to 2^20 entries. The block is noted in
   the call record, so that a parse_error thrown through the driver does not
   leak it. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 1048576
#define YYMALLOC(size) parserStackAlloc(call, (size))
#define YYFREE(block) parserStackFree(call, (block))

static void *parserStackAlloc(ParseCall *call, size_t size)
{
    void *block = malloc(size);
    if (block != nullptr)
        call->stackBlock = block;
    return block;
}

static void parserStackFree(ParseCall *call, void *block)
{
    if (call->stackBlock == block)
        call->stackBlock = nullptr;
    free(block);
}

static int yylex(ParseToken **value, ParseCall *call);
static void yyerror(ParseCall *call, const char *message);

#define V(t) ((t)->value)
/* The rule's tokens, $1 .. $n, as an array. */
#define RHS (yyvsp - yylen + 1)
#define RULE(value) ReduceRule(RHS, yylen, (value))
#define OP(name, kind) OperatorRule(RHS, yylen, (name), (kind), yylen > 1)
#define FINISH(value) do { call->P->result = (value); YYACCEPT; } while (0)
}

/* In the order of core/tokens.h. */
%token TK_NAME TK_STRING TK_INTEGER TK_REAL TK_LABEL
%token TK_PCASSUMING TK_AND TK_ASSUMING TK_BREAK TK_BY TK_CATCH TK_DESCRIPTION TK_DO TK_DONE
%token TK_ELIF TK_ELSE TK_END TK_ERROR TK_EXPORT TK_FI TK_FINALLY TK_FOR TK_FROM TK_GLOBAL
%token TK_IF TK_IMPLIES TK_IN TK_INTERSECT TK_LOCAL TK_MINUS TK_MOD TK_MODULE TK_NEXT TK_NOT
%token TK_OD TK_OPTION TK_OR TK_PROC TK_READ TK_RETURN TK_SAVE TK_SUBSET TK_THEN TK_TO TK_TRY
%token TK_UNION TK_UNTIL TK_USE TK_USES TK_WHILE TK_XOR
%token TK_AND_ASSIGN TK_IMPLIES_ASSIGN TK_INTERSECT_ASSIGN TK_MINUS_ASSIGN TK_MOD_ASSIGN
%token TK_OR_ASSIGN TK_UNION_ASSIGN TK_XOR_ASSIGN TK_DOT_ASSIGN TK_MUL_ASSIGN TK_ADD_ASSIGN
%token TK_COMMA_ASSIGN TK_SUB_ASSIGN TK_DIV_ASSIGN TK_POW_ASSIGN TK_CAT_ASSIGN
%token TK_INCREMENT TK_DECREMENT TK_ARROW TK_MEMBER TK_DCOLON TK_ASSIGN TK_NE TK_LE TK_GE
%token TK_ATAT TK_CAT
%token TK_EW_ADD TK_EW_MUL TK_EW_POW
%token TK_NEUTRAL TK_DNEUTRAL TK_AMPSTAR TK_BAD_NEUTRAL
%token TK_DOT_DECIMAL TK_DOT_WHITE_LD TK_DOT_WHITE TK_DOT_LD TK_DOT
%token TK_RANGE TK_RANGE_OPEN
%token END 0 "end of input"

%start Input

%%

/* ------------------------------------------------------------ statements */

Input
    : Leading Statement Terminator   { FINISH(V($2)); }
    | Leading TK_DONE                { FINISH(Stop()); }
    | Leading END                    { FINISH(EndOfInputMarker()); }
    | Leading error END              { FINISH(EndOfInputMarker()); }
    ;

Leading
    : %empty                         { $$ = RULE(0); }
    | Leading error Terminator       { $$ = RULE(0); }
    ;

Terminator
    : ';'                            { SetTerminatorFlag(1); $$ = RULE(0); }
    | ':'                            { SetTerminatorFlag(0); $$ = RULE(0); }
    ;

Statement
    : SimpleStatement
    | TK_LOCAL LocalDecls            { $$ = RULE(CallSeq("_local", V($2))); }
    | TK_EXPORT LocalDecls           { $$ = RULE(CallSeq("_export", V($2))); }
    | TK_GLOBAL GlobalDecls          { $$ = RULE(CallSeq("_global", V($2))); }
    ;

SimpleStatement
    : AssumingSeq TK_ASSIGN AssignRHS           { $$ = RULE(new3(HDR(ASSIGN), V($1), V($3))); }
    | AssumingSeq CompoundAssign AssumingSeq    { $$ = RULE(Call2(V($2), V($1), V($3))); }
    | AssumingSeq TK_COMMA_ASSIGN AssignRHS     { $$ = RULE(Call2(Name(",="), V($1), V($3))); }
    | AssumingSeq
    | TK_READ AssumingSeq            { $$ = RULE(new2(HDR(READ), V($2))); }
    | TK_SAVE AssumingSeq            { $$ = RULE(new2(HDR(SAVE), V($2))); }
    | Loop
    | UseStatement
    | TK_ERROR OptExprSeq            { $$ = RULE(new2(HDR(ERROR), Unwrap(V($2)))); }
    | TK_RETURN SeqOrLoop            { $$ = RULE(new2(HDR(RETURN), Unwrap(V($2)))); }
    | BreakNext LoopLabel IfGuard    { $$ = RULE(BuildBreakNext(V($1), V($2), V($3))); }
    | %empty                         { $$ = RULE(GetNULL()); }
    ;

CompoundAssign
    : TK_ADD_ASSIGN                  { $$ = OP("+=", 0); }
    | TK_SUB_ASSIGN                  { $$ = OP("-=", 0); }
    | TK_MUL_ASSIGN                  { $$ = OP("*=", 0); }
    | TK_DOT_ASSIGN                  { $$ = OP(".=", 0); }
    | TK_DIV_ASSIGN                  { $$ = OP("/=", 0); }
    | TK_MOD_ASSIGN                  { $$ = OP("mod=", 0); }
    | TK_POW_ASSIGN                  { $$ = OP("^=", 0); }
    | TK_AND_ASSIGN                  { $$ = OP("and=", 0); }
    | TK_OR_ASSIGN                   { $$ = OP("or=", 0); }
    | TK_XOR_ASSIGN                  { $$ = OP("xor=", 0); }
    | TK_IMPLIES_ASSIGN              { $$ = OP("implies=", 0); }
    | TK_UNION_ASSIGN                { $$ = OP("union=", 0); }
    | TK_INTERSECT_ASSIGN            { $$ = OP("intersect=", 0); }
    | TK_MINUS_ASSIGN                { $$ = OP("minus=", 0); }
    | TK_CAT_ASSIGN                  { $$ = OP("||=", 0); }
    ;

BreakNext
    : TK_BREAK                       { $$ = RULE(ImmInt(BREAK)); }
    | TK_NEXT                        { $$ = RULE(ImmInt(NEXT)); }
    ;

LoopLabel
    : TK_NAME
    | TK_INTEGER
    | %empty                         { $$ = RULE(0); }
    ;

IfGuard
    : TK_IF Condition                { $$ = RULE(V($2)); }
    | %empty                         { $$ = RULE(0); }
    ;

Loop
    : ForPart LoopClauses TK_DO Statements LoopEnd
                                     { $$ = RULE(BuildFor(V($1), V($2), V($4), V($5))); }
    | ForInPart TK_IN AssumingSeq WhilePart TK_DO Statements LoopEnd
                                     { $$ = RULE(BuildForIn(V($1), V($3), V($4), V($6), V($7))); }
    ;

ForPart
    : TK_FOR LoopVar                 { $$ = RULE(V($2)); }
    | TK_FOR TK_LOCAL TupleItem      { $$ = RULE(Call1("_local", V($3))); }
    | %empty                         { $$ = RULE(GetNULL()); }
    ;

ForInPart
    : TK_FOR LoopVar ',' LoopVar     { $$ = RULE(new3(HDR(EXPSEQ), V($2), V($4))); }
    | TK_FOR TK_LOCAL TupleItem ',' TupleItem
                                     { $$ = RULE(Call2(Name("_local"), V($3), V($5))); }
    | ForPart
    ;

LoopVar
    : NameLike
    | NameLike TK_DCOLON ImpliesT    { $$ = RULE(new3(HDR(DCOLON), V($1), V($3))); }
    ;

LoopClauses
    : %empty                         { $$ = RULE(LoopClausesStart()); }
    | LoopClauses TK_FROM AssumingSeq  { $$ = RULE(LoopClause(V($1), 2, V($3), "repeated from part")); }
    | LoopClauses TK_BY AssumingSeq    { $$ = RULE(LoopClause(V($1), 3, V($3), "repeated by part")); }
    | LoopClauses TK_TO AssumingSeq    { $$ = RULE(LoopClause(V($1), 4, V($3), "repeated to part")); }
    | LoopClauses TK_WHILE Condition   { $$ = RULE(LoopClause(V($1), 5, V($3), "repeated while part")); }
    ;

WhilePart
    : TK_WHILE Condition             { $$ = RULE(V($2)); }
    | %empty                         { $$ = RULE(Name("true")); }
    ;

LoopEnd
    : TK_OD                          { $$ = RULE(0); }
    | TK_END TK_DO                   { $$ = RULE(0); }
    | TK_END                         { $$ = RULE(0); }
    | TK_UNTIL Implies               { $$ = RULE(V($2)); }
    ;

IfStatement
    : IfChain IfEnd                  { $$ = RULE(V($1)); }
    | IfChain TK_ELSE Statements IfEnd  { $$ = RULE(Append2(V($1), V($3))); }
    ;

IfChain
    : TK_IF Condition TK_THEN Statements
                                     { $$ = RULE(new3(HDR(IF), V($2), V($4))); }
    | IfChain TK_ELIF Condition TK_THEN Statements
                                     { $$ = RULE(Append2(Append2(V($1), V($3)), V($5))); }
    ;

IfEnd
    : TK_FI                          { $$ = RULE(0); }
    | TK_END TK_IF                   { $$ = RULE(0); }
    | TK_END                         { $$ = RULE(0); }
    ;

TryStatement
    : TK_TRY Statements Catches Finally TryEnd  { $$ = RULE(BuildTry(V($2), V($3), V($4))); }
    | TK_TRY Statements Catches TryEnd          { $$ = RULE(BuildTry(V($2), V($3), 0)); }
    | TK_TRY Statements Finally TryEnd          { $$ = RULE(BuildTry(V($2), 0, V($3))); }
    | TK_TRY Statements TryEnd                  { $$ = RULE(BuildTry(V($2), 0, 0)); }
    ;

Catches
    : TK_CATCH CatchStrings ':' Statements      { $$ = RULE(new3(HDR(EXPSEQ), V($2), V($4))); }
    | TK_CATCH ':' Statements                   { $$ = RULE(new3(HDR(EXPSEQ), GetNULL(), V($3))); }
    | Catches TK_CATCH CatchStrings ':' Statements
                                     { $$ = RULE(Append2(Append2(V($1), V($3)), V($5))); }
    | Catches TK_CATCH ':' Statements
                                     { $$ = RULE(Append2(Append2(V($1), GetNULL()), V($4))); }
    ;

Finally
    : TK_FINALLY Statements          { $$ = RULE(V($2)); }
    ;

TryEnd
    : TK_END TK_TRY                  { $$ = RULE(0); }
    | TK_END                         { $$ = RULE(0); }
    ;

UseStatement
    : TK_USE UseBindings TK_IN Statements UseEnd
                                     { $$ = RULE(new3(HDR(USE), V($2), V($4))); }
    ;

UseBindings
    : UseBinding                     { $$ = RULE(SeqOf(V($1))); }
    | UseBindings ',' UseBinding     { $$ = RULE(Append2(V($1), V($3))); }
    ;

UseBinding
    : Reference                      { $$ = RULE(BuildUseBinding(V($1))); }
    | TK_NAME '=' RangeLevel         { $$ = RULE(new3(HDR(EQUATION), V($1), V($3))); }
    ;

UseEnd
    : TK_END TK_USE                  { $$ = RULE(0); }
    | TK_END                         { $$ = RULE(0); }
    ;

Statements
    : StatementItem
    | Statements Terminator StatementItem  { $$ = RULE(ConcatStatseq(V($1), V($3))); }
    ;

StatementItem
    : Statement
    | TK_DONE                        { $$ = RULE(Stop()); }
    ;

Body
    : FirstStatement
    | FirstStatement Terminator Statements  { $$ = RULE(ConcatStatseq(V($1), V($3))); }
    ;

FirstStatement
    : SimpleStatement
    | TK_DONE                        { $$ = RULE(Stop()); }
    ;

/* ---------------------------------------------- declarations and parameters */

LocalDecls
    : LocalDecl                      { $$ = RULE(SeqOf(V($1))); }
    | LocalDecls ',' LocalDecl       { $$ = RULE(Append2(V($1), V($3))); }
    ;

LocalDecl
    : TK_NAME
    | TypedLocal
    ;

TypedLocal
    : TK_NAME TK_DCOLON Implies      { $$ = RULE(new3(HDR(DCOLON), V($1), V($3))); }
    | TK_NAME TK_ASSIGN LocalInit    { $$ = RULE(new3(HDR(ASSIGN), V($1), V($3))); }
    | TK_NAME TK_DCOLON Implies TK_ASSIGN LocalInit
                                     { $$ = RULE(new3(HDR(ASSIGN), new3(HDR(DCOLON), V($1), V($3)), V($5))); }
    | '(' TupleItems ')' TK_ASSIGN LocalInit
                                     { $$ = RULE(new3(HDR(ASSIGN), V($2), V($5))); }
    ;

TupleItems
    : TupleItem                      { $$ = RULE(SeqOf(V($1))); }
    | TupleItems ',' TupleItem       { $$ = RULE(Append2(V($1), V($3))); }
    ;

TupleItem
    : TK_NAME
    | TK_NAME TK_DCOLON ImpliesT     { $$ = RULE(new3(HDR(DCOLON), V($1), V($3))); }
    ;

LocalInit
    : ArrowExpr
    | Loop
    ;

GlobalDecls
    : GlobalDecl                     { $$ = RULE(SeqOf(V($1))); }
    | GlobalDecls ',' GlobalDecl     { $$ = RULE(Append2(V($1), V($3))); }
    ;

GlobalDecl
    : TK_NAME
    | TK_NAME TK_ASSIGN ArrowExpr    { $$ = RULE(new3(HDR(ASSIGN), V($1), V($3))); }
    ;

GlobalNames
    : TK_NAME                        { $$ = RULE(SeqOf(V($1))); }
    | GlobalNames ',' TK_NAME        { $$ = RULE(Append2(V($1), V($3))); }
    ;

Params
    : ParamList
    | ParamList ',' '$'              { $$ = RULE(Append2(V($1), Name(" $"))); }
    | '$'                            { $$ = RULE(SeqOf(Name(" $"))); }
    | %empty                         { $$ = RULE(GetNULL()); }
    ;

ParamList
    : Param                          { $$ = RULE(SeqOf(V($1))); }
    | ParamList ',' Param            { $$ = RULE(Append2(V($1), V($3))); }
    ;

Param
    : TK_NAME
    | TK_NAME TK_DCOLON Implies      { $$ = RULE(new3(HDR(DCOLON), V($1), V($3))); }
    | TK_NAME TK_DCOLON '~' Implies  { $$ = RULE(new3(HDR(DCOLON), V($1), CoercedType(V($4)))); }
    | TK_NAME TK_ASSIGN Implies      { $$ = RULE(new3(HDR(ASSIGN), V($1), V($3))); }
    | TK_NAME TK_DCOLON Implies TK_ASSIGN Implies
                                     { $$ = RULE(new3(HDR(ASSIGN), new3(HDR(DCOLON), V($1), V($3)), V($5))); }
    | TK_NAME TK_DCOLON '~' Implies TK_ASSIGN Implies
                                     { $$ = RULE(new3(HDR(ASSIGN), new3(HDR(DCOLON), V($1), CoercedType(V($4))), V($6))); }
    | '{' KeywordParams '}'          { $$ = RULE(new2(HDR(SET), V($2))); }
    | '{' '}'                        { $$ = RULE(new2(HDR(SET), GetNULL())); }
    | TK_NAME '='                    { GrammarError("use `:=` instead of `=` to specify default values for parameters"); }
    ;

KeywordParams
    : KeywordParam                   { $$ = RULE(SeqOf(V($1))); }
    | KeywordParams ',' KeywordParam { $$ = RULE(Append2(V($1), V($3))); }
    ;

KeywordParam
    : KeywordName TK_ASSIGN Implies  { $$ = RULE(new3(HDR(ASSIGN), V($1), V($3))); }
    | KeywordName TK_DCOLON Implies TK_ASSIGN Implies
                                     { $$ = RULE(new3(HDR(ASSIGN), new3(HDR(DCOLON), V($1), V($3)), V($5))); }
    | KeywordName TK_DCOLON '~' Implies TK_ASSIGN Implies
                                     { $$ = RULE(new3(HDR(ASSIGN), new3(HDR(DCOLON), V($1), CoercedType(V($4))), V($6))); }
    | KeywordName '='                { GrammarError("use `:=` instead of `=` to specify default values for keyword parameters"); }
    | KeywordName                    { GrammarError("missing default value for keyword parameter"); }
    | KeywordName TK_DCOLON Implies  { GrammarError("missing default value for keyword parameter"); }
    | KeywordName TK_DCOLON '~' Implies  { GrammarError("missing default value for keyword parameter"); }
    ;

KeywordName
    : TK_NAME
    | '[' KeywordNameList ']'        { $$ = RULE(new2(HDR(LIST), V($2))); }
    ;

KeywordNameList
    : TK_NAME                        { $$ = RULE(SeqOf(V($1))); }
    | KeywordNameList ',' TK_NAME    { $$ = RULE(Append2(V($1), V($3))); }
    ;

OptionItems
    : OptionItem                     { $$ = RULE(SeqOf(V($1))); }
    | OptionItems ',' OptionItem     { $$ = RULE(Append2(V($1), V($3))); }
    ;

OptionItem
    : TK_NAME
    | TK_NAME '=' RelRight           { $$ = RULE(new3(HDR(EQUATION), V($1), V($3))); }
    | TK_NAME '(' OptExprSeq ')'     { $$ = RULE(newFUNCTION(V($1), V($3))); }
    ;

DescriptionItems
    : DescriptionItem                { $$ = RULE(SeqOf(V($1))); }
    | DescriptionItems ',' DescriptionItem  { $$ = RULE(Append2(V($1), V($3))); }
    ;

DescriptionItem
    : TK_NAME
    | TK_STRING
    ;

CatchStrings
    : TK_STRING                      { $$ = RULE(SeqOf(V($1))); }
    | CatchStrings ',' TK_STRING     { $$ = RULE(Append2(V($1), V($3))); }
    ;

/* ---------------------------------------------- procedures and modules */

ProcHeader
    : TK_PROC '(' Params ')'         { $$ = RULE(ProcHeader(V($3), 0)); }
    | TK_PROC '(' Params ')' TK_DCOLON AssumingSeq Terminator
                                     { $$ = RULE(ProcHeader(V($3), V($6))); }
    | ProcHeader TK_LOCAL LocalDecls Terminator
                                     { $$ = RULE(HeaderDeclaration(V($1), "_local", V($3))); }
    | ProcHeader TK_GLOBAL GlobalDecls Terminator
                                     { $$ = RULE(HeaderDeclaration(V($1), "_global", V($3))); }
    | ProcHeader TK_USES UseBindings Terminator
                                     { $$ = RULE(HeaderUses(V($1), V($3))); }
    | ProcHeader TK_OPTION OptionItems Terminator
                                     { $$ = RULE(HeaderOptions(V($1), V($3), false)); }
    | ProcHeader TK_DESCRIPTION DescriptionItems Terminator
                                     { $$ = RULE(HeaderDescription(V($1), V($3))); }
    ;

ModuleHeader
    : TK_MODULE '(' Params ')'       { $$ = RULE(ModuleHeader(V($3), 0)); }
    | TK_MODULE TK_NAME '(' Params ')'  { $$ = RULE(ModuleHeader(V($4), V($2))); }
    | TK_LOCAL TK_MODULE TK_NAME '(' Params ')'
                                     { $$ = RULE(ModuleHeader(V($5), Call1("_local", V($3)))); }
    | TK_EXPORT TK_MODULE TK_NAME '(' Params ')'
                                     { $$ = RULE(ModuleHeader(V($5), Call1("_export", V($3)))); }
    | ModuleHeader TK_LOCAL LocalDecls Terminator
                                     { $$ = RULE(HeaderDeclaration(V($1), "_local", V($3))); }
    | ModuleHeader TK_EXPORT LocalDecls Terminator
                                     { $$ = RULE(HeaderDeclaration(V($1), "_export", V($3))); }
    | ModuleHeader TK_GLOBAL GlobalNames Terminator
                                     { $$ = RULE(HeaderDeclaration(V($1), "_global", V($3))); }
    | ModuleHeader TK_USES UseBindings Terminator
                                     { $$ = RULE(HeaderUses(V($1), V($3))); }
    | ModuleHeader TK_OPTION OptionItems Terminator
                                     { $$ = RULE(HeaderOptions(V($1), V($3), true)); }
    | ModuleHeader TK_DESCRIPTION DescriptionItems Terminator
                                     { $$ = RULE(HeaderDescription(V($1), V($3))); }
    ;

ProcEnd
    : TK_END TK_PROC                 { $$ = RULE(0); }
    | TK_END                         { $$ = RULE(0); }
    ;

ModuleEnd
    : TK_END TK_MODULE               { $$ = RULE(0); }
    | TK_END                         { $$ = RULE(0); }
    ;

/* ------------------------------------------------------------ expressions */

AssumingSeq
    : ExprSeq
    | AssumingSeq AssumingOp ExprSeq { $$ = RULE(BuildAssuming(V($2), V($1), V($3))); }
    ;

Condition
    : Implies
    | Condition AssumingOp ExprSeq   { $$ = RULE(BuildAssuming(V($2), V($1), V($3))); }
    ;

AssumingOp
    : TK_ASSUMING                    { $$ = OP("assuming", TK_ASSUMING); }
    | TK_PCASSUMING                  { $$ = OP("%assuming", TK_PCASSUMING); }
    ;

ExprSeq
    : ArrowExpr
    | ExprSeq ',' ArrowExpr          { $$ = RULE(ConcatExpseq(V($1), V($3))); }
    ;

ArrowExpr
    : ArrowHead ArrowExpr            { $$ = ArrowRule(RHS, yylen); }
    | ArrowHead Loop                 { $$ = ArrowRule(RHS, yylen); }
    | Implies
    ;

ArrowExprA
    : ArrowHead ArrowExprA           { $$ = ArrowRule(RHS, yylen); }
    | ArrowHead Loop                 { $$ = ArrowRule(RHS, yylen); }
    | ImpliesA
    ;

ArrowHead
    : Primary TK_ARROW               { $$ = RULE(ArrowHead(V($1))); }
    | ArrowHead TK_LOCAL LocalDecls Terminator  { $$ = RULE(ArrowLocals(V($1), V($3))); }
    ;

Implies
    : Xor ImpliesOp Xor            { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | Xor
    ;
Xor
    : Xor XorOp Or                 { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | Or
    ;
Or
    : Or OrOp And                  { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | And
    ;
And
    : And AndOp NotLevel           { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | NotLevel
    ;
NotLevel
    : Not
    | DollarLevel
    ;
Not
    : TK_NOT NotLevel               { $$ = RULE(BuildPrefix(TK_NOT, false, 0, V($2))); }
    | TK_NOT '~' NotLevel           { $$ = RULE(BuildPrefix(TK_NOT, true, Name("not"), V($3))); }
    ;
DollarLevel
    : ModLevel DollarOp Relation    { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | '$' DollarOperand             { $$ = RULE(BuildPrefix('$', false, Name("$"), V($2))); }
    | '$' '~' DollarOperand         { $$ = RULE(BuildPrefix('$', true, Name("$"), V($3))); }
    | Relation
    ;
Relation
    : RangeLevel RelOp RangeLevel   { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | RangeLevel EqOp RelRight      { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | RangeLevel
    ;
RelRight
    : RangeLevel
    | Not
    ;

ImpliesA
    : XorA ImpliesOp XorA            { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | XorA
    ;
XorA
    : XorA XorOp OrA                 { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | OrA
    ;
OrA
    : OrA OrOp AndA                  { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | AndA
    ;
AndA
    : AndA AndOp NotLevelA           { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | NotLevelA
    ;
NotLevelA
    : NotA
    | DollarLevelA
    ;
NotA
    : TK_NOT NotLevelA               { $$ = RULE(BuildPrefix(TK_NOT, false, 0, V($2))); }
    | TK_NOT '~' NotLevelA           { $$ = RULE(BuildPrefix(TK_NOT, true, Name("not"), V($3))); }
    ;
DollarLevelA
    : ModLevel DollarOp RelationA    { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | '$' DollarOperandA             { $$ = RULE(BuildPrefix('$', false, Name("$"), V($2))); }
    | '$' '~' DollarOperandA         { $$ = RULE(BuildPrefix('$', true, Name("$"), V($3))); }
    | RelationA
    ;
RelationA
    : RangeLevel RelOpA RangeLevel   { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | RangeLevel EqOp RelRightA      { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | RangeLevel
    ;
RelRightA
    : RangeLevel
    | NotA
    ;

ImpliesT
    : XorT ImpliesOp XorT            { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | XorT
    ;
XorT
    : XorT XorOp OrT                 { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | OrT
    ;
OrT
    : OrT OrOp AndT                  { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | AndT
    ;
AndT
    : AndT AndOp NotLevelT           { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | NotLevelT
    ;
NotLevelT
    : NotT
    | DollarLevelT
    ;
NotT
    : TK_NOT NotLevelT               { $$ = RULE(BuildPrefix(TK_NOT, false, 0, V($2))); }
    | TK_NOT '~' NotLevelT           { $$ = RULE(BuildPrefix(TK_NOT, true, Name("not"), V($3))); }
    ;
DollarLevelT
    : ModLevel DollarOp RelationT    { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | '$' DollarOperandT             { $$ = RULE(BuildPrefix('$', false, Name("$"), V($2))); }
    | '$' '~' DollarOperandT         { $$ = RULE(BuildPrefix('$', true, Name("$"), V($3))); }
    | RelationT
    ;
RelationT
    : RangeLevel RelOpT RangeLevel   { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | RangeLevel EqOp RelRightT      { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | RangeLevel
    ;
RelRightT
    : RangeLevel
    | NotT
    ;

/* The same levels inside '<' ... '>' and in types. */

ImpliesOp
    : TK_IMPLIES                     { $$ = OP("implies", TK_IMPLIES); }
    | TK_IMPLIES '~'                 { $$ = OP("implies", TK_IMPLIES); }
    ;
XorOp
    : TK_XOR                         { $$ = OP("xor", TK_XOR); }
    | TK_XOR '~'                     { $$ = OP("xor", TK_XOR); }
    ;
OrOp
    : TK_OR                          { $$ = OP("or", TK_OR); }
    | TK_OR '~'                      { $$ = OP("or", TK_OR); }
    ;
AndOp
    : TK_AND                         { $$ = OP("and", TK_AND); }
    | TK_AND '~'                     { $$ = OP("and", TK_AND); }
    ;
DollarOp
    : '$'                            { $$ = OP("$", '$'); }
    | '$' '~'                        { $$ = OP("$", '$'); }
    ;
DollarOperand
    : Relation
    ;
DollarOperandA
    : RangeLevel
    ;
DollarOperandT
    : RangeLevel
    ;
RelOp
    : RelOpA
    | '<'                            { $$ = OP("<", '<'); }
    | '<' '~'                        { $$ = OP("<", '<'); }
    | '>'                            { $$ = OP(">", '>'); }
    | '>' '~'                        { $$ = OP(">", '>'); }
    ;
RelOpA
    : TK_IN                          { $$ = OP("in", TK_IN); }
    | TK_IN '~'                      { $$ = OP("in", TK_IN); }
    | TK_LE                          { $$ = OP("<=", TK_LE); }
    | TK_LE '~'                      { $$ = OP("<=", TK_LE); }
    | TK_GE                          { $$ = OP(">=", TK_GE); }
    | TK_GE '~'                      { $$ = OP(">=", TK_GE); }
    ;
RelOpT
    : TK_LE                          { $$ = OP("<=", TK_LE); }
    | TK_LE '~'                      { $$ = OP("<=", TK_LE); }
    | '<'                            { $$ = OP("<", '<'); }
    | '<' '~'                        { $$ = OP("<", '<'); }
    | TK_GE                          { $$ = OP(">=", TK_GE); }
    | TK_GE '~'                      { $$ = OP(">=", TK_GE); }
    | '>'                            { $$ = OP(">", '>'); }
    | '>' '~'                        { $$ = OP(">", '>'); }
    ;
EqOp
    : '='                            { $$ = OP("=", '='); }
    | '=' '~'                        { $$ = OP("=", '='); }
    | TK_NE                          { $$ = OP("<>", TK_NE); }
    | TK_NE '~'                      { $$ = OP("<>", TK_NE); }
    ;

RangeLevel
    : ModLevel TK_RANGE ModLevel     { $$ = RULE(BuildRange(V($1), V($3))); }
    | TK_RANGE ModLevel              { $$ = RULE(BuildRange(GetNULL(), V($2))); }
    | ModLevel TK_RANGE_OPEN         { $$ = RULE(BuildRange(V($1), GetNULL())); }
    | TK_RANGE_OPEN                  { $$ = RULE(BuildRange(GetNULL(), GetNULL())); }
    | ModLevel SubsetOp ModLevel     { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | ModLevel
    ;
SubsetOp
    : TK_SUBSET                      { $$ = OP("subset", TK_SUBSET); }
    | TK_SUBSET '~'                  { $$ = OP("subset", TK_SUBSET); }
    ;

ModLevel
    : Additive ModOp Multiplicative  { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | Additive
    ;
ModOp
    : TK_MOD                         { $$ = OP("mod", TK_MOD); }
    | TK_MOD '~'                     { $$ = OP("mod", TK_MOD); }
    ;

Additive
    : '+' Multiplicative             { $$ = RULE(BuildPrefix('+', false, 0, V($2))); }
    | '+' '~' Multiplicative         { $$ = RULE(BuildPrefix('+', true, Name("+"), V($3))); }
    | '-' Multiplicative             { $$ = RULE(BuildPrefix('-', false, 0, V($2))); }
    | '-' '~' Multiplicative         { $$ = RULE(BuildPrefix('-', true, Name("-"), V($3))); }
    | Additive AddOp Multiplicative  { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | Multiplicative
    ;
AddOp
    : '+'                            { $$ = OP("+", '+'); }
    | '+' '~'                        { $$ = OP("+", '+'); }
    | '-'                            { $$ = OP("-", '-'); }
    | '-' '~'                        { $$ = OP("-", '-'); }
    | TK_UNION                       { $$ = OP("union", TK_UNION); }
    | TK_UNION '~'                   { $$ = OP("union", TK_UNION); }
    | TK_MINUS                       { $$ = OP("minus", TK_MINUS); }
    | TK_MINUS '~'                   { $$ = OP("minus", TK_MINUS); }
    | TK_EW_ADD                      { $$ = OP(0, TK_EW_ADD); }
    | TK_EW_ADD '~'                  { $$ = OP(0, TK_EW_ADD); }
    ;

Multiplicative
    : Multiplicative MulOp Power     { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | Power
    ;
MulOp
    : '*'                            { $$ = OP("*", '*'); }
    | '*' '~'                        { $$ = OP("*", '*'); }
    | '/'                            { $$ = OP("/", '/'); }
    | '/' '~'                        { $$ = OP("/", '/'); }
    | TK_INTERSECT                   { $$ = OP("intersect", TK_INTERSECT); }
    | TK_INTERSECT '~'               { $$ = OP("intersect", TK_INTERSECT); }
    | '@'                            { $$ = OP("@", '@'); }
    | '@' '~'                        { $$ = OP("@", '@'); }
    | TK_AMPSTAR                     { $$ = OP(0, TK_AMPSTAR); }
    | TK_AMPSTAR '~'                 { $$ = OP(0, TK_AMPSTAR); }
    | TK_DOT_DECIMAL                 { $$ = OP(".", TK_DOT_DECIMAL); }
    | TK_DOT_WHITE_LD                { $$ = OP(".", TK_DOT_WHITE_LD); }
    | TK_DOT_WHITE                   { $$ = OP(".", TK_DOT_WHITE); }
    | TK_DOT_WHITE '~'               { $$ = OP(".", TK_DOT_WHITE); }
    | TK_DOT_LD                      { $$ = OP(".", TK_DOT_LD); }
    | TK_DOT                         { $$ = OP(".", TK_DOT); }
    | TK_DOT '~'                     { $$ = OP(".", TK_DOT); }
    | TK_EW_MUL                      { $$ = OP(0, TK_EW_MUL); }
    | TK_EW_MUL '~'                  { $$ = OP(0, TK_EW_MUL); }
    ;

/* Power operators do not associate: a second one in a row is reported by
   name. */
Power
    : Factorial PowOp Factorial      { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | Factorial PowOp Factorial PowOp  { AmbiguousPower($2, $4); }
    | Factorial '^' '+'              { $$ = RULE(new3(HDR(POWER), V($1), Name("%T"))); }
    | Factorial '^' '*'              { $$ = RULE(new3(HDR(POWER), V($1), Name("%H"))); }
    | Factorial
    ;
PowOp
    : '^'                            { $$ = OP("^", '^'); }
    | '^' '~'                        { $$ = OP("^", '^'); }
    | TK_ATAT                        { $$ = OP("@@", TK_ATAT); }
    | TK_ATAT '~'                    { $$ = OP("@@", TK_ATAT); }
    | TK_EW_POW                      { $$ = OP(0, TK_EW_POW); }
    | TK_EW_POW '~'                  { $$ = OP(0, TK_EW_POW); }
    ;

Factorial
    : Factorial '!'                  { $$ = RULE(BuildPostfix('!', false, 0, V($1))); }
    | Factorial '!' '~'              { $$ = RULE(BuildPostfix('!', true, Name("!"), V($1))); }
    | DoubleNeutral
    ;

DoubleNeutral
    : Neutral DoubleNeutralOp DoubleNeutral  { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | DoubleNeutralOp DoubleNeutral  { $$ = RULE(BuildPrefix(TK_DNEUTRAL, ($1->op & OP_ELEMENTWISE) != 0, V($1), V($2))); }
    | Neutral
    ;
DoubleNeutralOp
    : TK_DNEUTRAL                    { $$ = OP(0, TK_DNEUTRAL); }
    | TK_DNEUTRAL '~'                { $$ = OP(0, TK_DNEUTRAL); }
    ;

/* "::" does not associate either. */
Neutral
    : TK_AMPSTAR Prefix              { $$ = RULE(BuildPrefix(TK_AMPSTAR, false, V($1), V($2))); }
    | TK_AMPSTAR '~' Prefix          { $$ = RULE(BuildPrefix(TK_AMPSTAR, true, V($1), V($3))); }
    | Neutral NeutralOp Prefix       { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | Prefix DcolonOp Prefix         { $$ = RULE(BuildBinary($2, V($1), V($3))); }
    | Prefix DcolonOp Prefix TK_DCOLON  { GrammarError("ambiguous use of `::`, please use parentheses"); }
    | Prefix
    ;
NeutralOp
    : TK_NEUTRAL                     { $$ = OP(0, TK_NEUTRAL); }
    | TK_NEUTRAL '~'                 { $$ = OP(0, TK_NEUTRAL); }
    ;
DcolonOp
    : TK_DCOLON                      { $$ = OP("::", TK_DCOLON); }
    | TK_DCOLON '~'                  { $$ = OP("::", TK_DCOLON); }
    ;

Prefix
    : NeutralOp Prefix               { $$ = RULE(BuildPrefix(TK_NEUTRAL, ($1->op & OP_ELEMENTWISE) != 0, V($1), V($2))); }
    | TK_INCREMENT Postfix           { $$ = RULE(BuildPrefix(TK_INCREMENT, false, 0, V($2))); }
    | TK_DECREMENT Postfix           { $$ = RULE(BuildPrefix(TK_DECREMENT, false, 0, V($2))); }
    | Postfix
    ;

Postfix
    : Operand '~'                    { $$ = RULE(BuildPostfix('~', false, 0, V($1))); }
    | Operand TK_INCREMENT           { $$ = RULE(BuildPostfix(TK_INCREMENT, false, 0, V($1))); }
    | Operand TK_DECREMENT           { $$ = RULE(BuildPostfix(TK_DECREMENT, false, 0, V($1))); }
    | Operand
    ;

/* A number's dots: see the conflicts at the top. */
Operand
    : TK_INTEGER
    | TK_REAL                        { $$ = RULE(FloatFromReal($1)); }
    | TK_INTEGER TK_DOT_DECIMAL      { $$ = RULE(FloatFromInteger($1)); }
    | TK_INTEGER TK_DOT              { $$ = RULE(FloatFromInteger($1)); }
    | TK_INTEGER TK_DOT_LD           { $$ = RULE(FloatFromInteger($1)); }
    | TK_DOT_DECIMAL Fraction        { $$ = RULE(FloatFromFraction($2)); }
    | TK_DOT_LD Fraction             { $$ = RULE(FloatFromFraction($2)); }
    | TK_DOT_WHITE_LD Fraction       { $$ = RULE(FloatFromFraction($2)); }
    | TK_INTEGER TK_DOT_DECIMAL Fraction  { $$ = RULE(FloatFromParts($1, $3)); }
    | TK_INTEGER TK_DOT_LD Fraction  { $$ = RULE(FloatFromParts($1, $3)); }
    | Primary
    | ProcHeader Body ProcEnd        { $$ = ProcRule(RHS, yylen, false); }
    | ModuleHeader Body ModuleEnd    { $$ = ProcRule(RHS, yylen, true); }
    ;
Fraction
    : TK_INTEGER
    | TK_REAL
    ;

Primary
    : NameLike
    | StringCat
    | '(' SeqOrLoop ')'              { $$ = RULE(UnwrapParenthesized(V($2))); }
    | '(' AssumingSeq TK_ASSIGN AssignRHS ')'  { $$ = RULE(new3(HDR(ASSIGN), V($2), V($4))); }
    | '(' AssumingSeq CompoundAssign AssumingSeq ')'  { $$ = RULE(Call2(V($3), V($2), V($4))); }
    | '(' AssumingSeq TK_COMMA_ASSIGN AssignRHS ')'  { $$ = RULE(Call2(Name(",="), V($2), V($4))); }
    | '(' TK_LOCAL TypedLocal ')'    { $$ = RULE(Call1("_local", V($3))); }
    | '\'' AssumingSeq '\''          { $$ = RULE(new2(HDR(UNEVAL), V($2))); }
    | '{' SeqOrLoop '}'              { $$ = RULE(new2(HDR(SET), V($2))); }
    | '[' SeqOrLoop ']'              { $$ = RULE(new2(HDR(LIST), V($2))); }
    | TK_LABEL TK_INTEGER            { $$ = RULE(LabelExpression(V($2))); }
    | '<' AngleItems '>'             { $$ = RULE(AngleClose(V($2))); }
    | IfStatement
    | TryStatement
    ;

NameLike
    : Reference
    | CallOrCat
    ;

Reference
    : TK_NAME
    | Operand '[' SeqOrLoop ']'      { $$ = RULE(new3(HDR(TABLEREF), V($1), V($3))); }
    | Primary TK_MEMBER TK_NAME      { $$ = RULE(new3(HDR(MEMBER), V($1), V($3))); }
    | TK_MEMBER TK_NAME              { $$ = RULE(new3(HDR(MEMBER), GetNULL(), V($2))); }
    ;

CallOrCat
    : Postfix '(' SeqOrLoop ')'      { $$ = RULE(newFUNCTION(V($1), V($3))); }
    | NameLike CatOp CatRight        { $$ = RULE(BuildCatenate($2, V($1), V($3))); }
    ;

StringCat
    : TK_STRING
    | StringCat CatOp CatRight       { $$ = RULE(BuildCatenate($2, V($1), V($3))); }
    ;
CatOp
    : TK_CAT                         { $$ = OP("||", TK_CAT); }
    | TK_CAT '~'                     { $$ = OP("||", TK_CAT); }
    ;
CatRight
    : '(' SeqOrLoop ')'              { $$ = RULE(UnwrapParenthesized(V($2))); }
    | TK_INTEGER
    | TK_NAME
    | TK_STRING
    ;

/* Items of '<' ... '>' in their groups (see AngleAdd). */
AngleItems
    : ArrowExprA                     { $$ = RULE(AngleStart(V($1))); }
    | AngleItems ',' ArrowExprA      { $$ = RULE(AngleAdd(V($1), ',', V($3))); }
    | AngleItems ';' ArrowExprA      { $$ = RULE(AngleAdd(V($1), ';', V($3))); }
    | AngleItems '|' ArrowExprA      { $$ = RULE(AngleAdd(V($1), '|', V($3))); }
    ;

OptExprSeq
    : AssumingSeq                    { $$ = RULE(AsSeq(V($1))); }
    | %empty                         { $$ = RULE(GetNULL()); }
    ;

SeqOrLoop
    : OptExprSeq
    | Loop                           { $$ = RULE(SeqOf(V($1))); }
    ;

AssignRHS
    : AssumingSeq                    { $$ = RULE(UnwrapParenthesized(V($1))); }
    | Loop
    ;

%%

/* The token kinds above are exactly those of core/tokens.h. */
#define TAVIX_SAME_KIND(name, text) static_assert((int)B_##name == (int)name, #name);
TAVIX_TOKEN_KINDS(TAVIX_SAME_KIND)
#undef TAVIX_SAME_KIND

/* A number token keeps what the record knows of it only until the next
   token is read, so its digit count and exponent travel with it. */
static int yylex(ParseToken **value, ParseCall *call)
{
    int kind = NextToken();
    ParseToken *t = call->P->currentToken;
    if (kind == TK_INTEGER || kind == TK_REAL)
        t->digits = call->P->digitCount;
    if (kind == TK_REAL)
        t->exponent = call->P->exponent;
    *value = t;
    return kind;
}

static void yyerror(ParseCall *call, const char *message)
{
    (void)call;
    ParseError(message);
}

int RunParser(ParseCall *call) { return yyparse(call); }

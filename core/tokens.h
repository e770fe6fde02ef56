/*
** Every token kind the lexer returns, in one table.
**
** A single-character operator is returned as its own character code ('(',
** '+', a bare '~' ...), so the grammar can write it as a character literal;
** any other character the lexer does not know is returned the same way and
** the grammar rejects it. The named kinds below start at 258, after the
** codes a generated parser keeps for itself (256 error, 257 undefined); the
** end of input is 0. The parser maps its grammar onto exactly this table.
**
** Columns: enum name, text used in messages and dumps.
*/
#ifndef TAVIX_CORE_TOKENS_H
#define TAVIX_CORE_TOKENS_H

/* Value-carrying kinds, reserved words, compound assignments, multi-character
   operators, element-wise and neutral operators, the five dots and the two
   ranges. */
#define TAVIX_TOKEN_KINDS(X)                                  \
    /* tokens with a value */                                 \
    X(TK_NAME, "name")                                        \
    X(TK_STRING, "string")                                    \
    X(TK_INTEGER, "integer")                                  \
    X(TK_REAL, "real number")                                 \
    X(TK_LABEL, "label mark")                                 \
    /* reserved words (shared kinds: option/options and       \
       done/quit/stop) */                                     \
    X(TK_PCASSUMING, "%assuming")                             \
    X(TK_AND, "and")                                          \
    X(TK_ASSUMING, "assuming")                                \
    X(TK_BREAK, "break")                                      \
    X(TK_BY, "by")                                            \
    X(TK_CATCH, "catch")                                      \
    X(TK_DESCRIPTION, "description")                          \
    X(TK_DO, "do")                                            \
    X(TK_DONE, "done")                                        \
    X(TK_ELIF, "elif")                                        \
    X(TK_ELSE, "else")                                        \
    X(TK_END, "end")                                          \
    X(TK_ERROR, "error")                                      \
    X(TK_EXPORT, "export")                                    \
    X(TK_FI, "fi")                                            \
    X(TK_FINALLY, "finally")                                  \
    X(TK_FOR, "for")                                          \
    X(TK_FROM, "from")                                        \
    X(TK_GLOBAL, "global")                                    \
    X(TK_IF, "if")                                            \
    X(TK_IMPLIES, "implies")                                  \
    X(TK_IN, "in")                                            \
    X(TK_INTERSECT, "intersect")                              \
    X(TK_LOCAL, "local")                                      \
    X(TK_MINUS, "minus")                                      \
    X(TK_MOD, "mod")                                          \
    X(TK_MODULE, "module")                                    \
    X(TK_NEXT, "next")                                        \
    X(TK_NOT, "not")                                          \
    X(TK_OD, "od")                                            \
    X(TK_OPTION, "option")                                    \
    X(TK_OR, "or")                                            \
    X(TK_PROC, "proc")                                        \
    X(TK_READ, "read")                                        \
    X(TK_RETURN, "return")                                    \
    X(TK_SAVE, "save")                                        \
    X(TK_SUBSET, "subset")                                    \
    X(TK_THEN, "then")                                        \
    X(TK_TO, "to")                                            \
    X(TK_TRY, "try")                                          \
    X(TK_UNION, "union")                                      \
    X(TK_UNTIL, "until")                                      \
    X(TK_USE, "use")                                          \
    X(TK_USES, "uses")                                        \
    X(TK_WHILE, "while")                                      \
    X(TK_XOR, "xor")                                          \
    /* compound assignments */                                \
    X(TK_AND_ASSIGN, "and=")                                  \
    X(TK_IMPLIES_ASSIGN, "implies=")                          \
    X(TK_INTERSECT_ASSIGN, "intersect=")                      \
    X(TK_MINUS_ASSIGN, "minus=")                              \
    X(TK_MOD_ASSIGN, "mod=")                                  \
    X(TK_OR_ASSIGN, "or=")                                    \
    X(TK_UNION_ASSIGN, "union=")                              \
    X(TK_XOR_ASSIGN, "xor=")                                  \
    X(TK_DOT_ASSIGN, ".=")                                    \
    X(TK_MUL_ASSIGN, "*=")                                    \
    X(TK_ADD_ASSIGN, "+=")                                    \
    X(TK_COMMA_ASSIGN, ",=")                                  \
    X(TK_SUB_ASSIGN, "-=")                                    \
    X(TK_DIV_ASSIGN, "/=")                                    \
    X(TK_POW_ASSIGN, "^=")                                    \
    X(TK_CAT_ASSIGN, "||=")                                   \
    /* operators of two characters ("**" is '^') */           \
    X(TK_INCREMENT, "++")                                     \
    X(TK_DECREMENT, "--")                                     \
    X(TK_ARROW, "->")                                         \
    X(TK_MEMBER, ":-")                                        \
    X(TK_DCOLON, "::")                                        \
    X(TK_ASSIGN, ":=")                                        \
    X(TK_NE, "<>")                                            \
    X(TK_LE, "<=")                                            \
    X(TK_GE, ">=")                                            \
    X(TK_ATAT, "@@")                                          \
    X(TK_CAT, "||")                                           \
    /* element-wise operators after an operand */             \
    X(TK_EW_ADD, "%+")                                        \
    X(TK_EW_MUL, "%*")                                        \
    X(TK_EW_POW, "%^")                                        \
    /* neutral operators: &name, &&name, symbolic ones */     \
    X(TK_NEUTRAL, "neutral operator")                         \
    X(TK_DNEUTRAL, "double neutral operator")                 \
    X(TK_AMPSTAR, "&*")                                       \
    X(TK_BAD_NEUTRAL, "&")                                    \
    /* the five single dots */                                \
    X(TK_DOT_DECIMAL, ".")                                    \
    X(TK_DOT_WHITE_LD, ".")                                   \
    X(TK_DOT_WHITE, ".")                                      \
    X(TK_DOT_LD, ".")                                         \
    X(TK_DOT, ".")                                            \
    /* ranges */                                              \
    X(TK_RANGE, "..")                                         \
    X(TK_RANGE_OPEN, "..")

/* The single characters the grammar takes as operators. */
#define TAVIX_TOKEN_CHARS "!$'()*+,-/:;<=>@[]^{|}~"

enum TokenKind {
    TK_EOF = 0,
    TK_FIRST_NAMED = 258,
#define TAVIX_TOKEN_ENUM(name, text) name,
    TK_BEFORE_NAMES = TK_FIRST_NAMED - 1,
    TAVIX_TOKEN_KINDS(TAVIX_TOKEN_ENUM)
#undef TAVIX_TOKEN_ENUM
    TK_LAST_PLUS_ONE
};
/* Kinds above this value never come from the lexer. */
enum { TK_MAX_KIND = 373 };
static_assert(TK_LAST_PLUS_ONE - 1 <= TK_MAX_KIND, "token kinds must fit the parser's table");

/* Text of a kind for messages and dumps: the named kinds' text, a single
   character's own text, "end of input"; null for codes that are not kinds. */
const char *TokenKindText(int kind);
/* Enum name of a named kind ("TK_ASSIGN"), or null. */
const char *TokenKindName(int kind);

#endif

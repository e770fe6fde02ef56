/*
** The tag table of the worksheet renderers: one table, text rows first in
** their fixed order, then the HTML rows in theirs. URLLINK and every
** other tag without a row is skipped.
*/
#include "help/worksheet.h"

namespace {

const WorksheetTagRow kRows[] = {
    {"SECT", 0, worksheetSection},
    {"EXCHG", 0, worksheetExchange},
    {"PARA", 0, worksheetParagraph},
    {"TEXT", 0, worksheetTextRun},
    {"TVXTEXT", 0, worksheetInputLine},
    {"XPPMATH", 0, worksheetMath},
    {"XPPEDIT", 0, worksheetEdit},
    {"HYPERLNK", 0, worksheetLink},
    {"VERSION", 0, worksheetVersion},
    {"URLLINK", 0, worksheetLink},
    {"SECT", 1, worksheetHTMLSection},
    {"EXCHG", 1, worksheetExchange},
    {"PARA", 1, worksheetHTMLParagraph},
    {"TEXT", 1, worksheetHTMLTextRun},
    {"TVXTEXT", 1, worksheetHTMLInputLine},
    {"XPPMATH", 1, worksheetHTMLMath},
    {"XPPEDIT", 1, worksheetEdit},
    {"HYPERLNK", 1, worksheetHTMLLink},
    {"USTYLETAB", 1, worksheetHTMLStyleTable},
    {"CSTYLE", 1, worksheetHTMLCharStyle},
    {"PSTYLE", 1, worksheetHTMLParaStyle},
    {"VERSION", 1, worksheetHTMLVersion},
};

} // namespace

const WorksheetTagTable g_worksheetTags = {kRows, sizeof kRows / sizeof kRows[0]};

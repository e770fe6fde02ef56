/*
** The tag table of the worksheet renderers: one table, text rows first in
** their fixed order; the HTML rows follow them.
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
};

} // namespace

const WorksheetTagTable g_worksheetTags = {kRows, sizeof kRows / sizeof kRows[0]};

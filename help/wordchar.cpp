/*
** Letters of the word scanner: bytes read as ISO 8859-1, folded to lower-case
** letters without accents. UTF-8 text goes through the same table byte by
** byte, which is what stored word indexes were built with.
*/
#include "help/wordscanner.h"

namespace {

struct FoldTable {
    const char *fold[256];
    FoldTable()
    {
        static const char *const lower[26] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                              "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
        for (auto &f : fold)
            f = nullptr;
        for (int i = 0; i < 26; i++)
            fold['A' + i] = fold['a' + i] = lower[i];
        set(0xC0, 0xC5, "a");
        set(0xC6, 0xC6, "ae");
        set(0xC7, 0xC7, "c");
        set(0xC8, 0xCB, "e");
        set(0xCC, 0xCF, "i");
        set(0xD0, 0xD0, "\xF0");
        set(0xD1, 0xD1, "n");
        set(0xD2, 0xD6, "o");
        set(0xD8, 0xD8, "o");
        set(0xD9, 0xDC, "u");
        set(0xDD, 0xDD, "y");
        set(0xDE, 0xDE, "\xFE");
        fold[0xDF] = "ss";
        fold[0xFF] = "y";
    }
    /* an upper-case range and its lower-case twin 0x20 above */
    void set(int from, int to, const char *text)
    {
        for (int c = from; c <= to; c++)
            fold[c] = fold[c + 0x20] = text;
    }
};

const FoldTable g_table;

}  // namespace

int wordchar_isletter(unsigned char c)
{
    return g_table.fold[c] != nullptr;
}

const char *wordchar_fold(unsigned char c)
{
    return g_table.fold[c];
}

// Expressions written as short texts, and their results printed back, so
// that a table of requests reads like a session. Until the parser and the
// line printer land this covers what the interface requests exchange:
//   name  "string"  -12  123456789012345678901234  5/2  5.25 (a FLOAT)
//   hf:2.5 (a hardware float node)  @I (the imaginary unit)  [a, b]  a = b
// Results print names bare, strings quoted (ESC as \e), FLOATs as
// Float(value), lists in brackets and sequences with ", ".
#ifndef TAVIX_TESTS_CONNECTION_EXPR_TEXT_H
#define TAVIX_TESTS_CONNECTION_EXPR_TEXT_H

#include <ctype.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/dag.h"
#include "core/numbers.h"
#include "core/uniquetab.h"

namespace exprtext {

// A recursive-descent reader: sequence() calls equation(), which calls item(), which calls
// sequence() again for a bracketed list. All of them advance the shared pos_. The text is copied,
// so a temporary may be passed.
class Reader {
public:
    explicit Reader(const std::string &text) : s_(text) {}

    // A sequence of comma-separated items; one item stands alone.
    ALGEB sequence()
    {
        std::vector<ALGEB> items;
        blanks();
        // An empty text or a closing bracket gives a sequence without elements, so [] reads as an
        // empty list.
        if (pos_ < s_.size() && s_[pos_] != ']')
            for (items.push_back(equation()); take(',');)
                items.push_back(equation());
        return seq(items);
    }
    ALGEB single() { return equation(); }

    static ALGEB seq(const std::vector<ALGEB> &items)
    {
        // The length counts the header word, so n items need n + 1 words and start at word 1.
        ALGEB s = newl2((ALGEB)items.size() + 1, HDR(EXPSEQ));
        for (size_t i = 0; i < items.size(); i++)
            DAGWords(s)[i + 1] = items[i];
        return s;
    }

private:
    std::string s_;
    size_t pos_ = 0;

    void blanks()
    {
        while (pos_ < s_.size() && s_[pos_] == ' ')
            pos_++;
    }
    bool take(char c)
    {
        // Blanks are skipped even when the character does not match, so 5 / 2 reads like 5/2.
        blanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            pos_++;
            return true;
        }
        return false;
    }
    ALGEB equation()
    {
        ALGEB left = item();
        // Each side is a single item, so one equation holds one equals sign.
        return take('=') ? new3(HDR(EQUATION), left, item()) : left;
    }
    ALGEB item()
    {
        blanks();
        if (take('[')) {
            ALGEB elements = sequence();
            take(']');
            return new2(HDR(LIST), elements);
        }
        if (take('"')) {
            // The search starts right after the opening quote, so blanks inside the string are
            // kept. There is no escape for a quote.
            size_t end = s_.find('"', pos_);
            std::string text = s_.substr(pos_, end - pos_);
            pos_ = end + 1;
            return strinstall(text.c_str());
        }
        if (s_.compare(pos_, 2, "@I") == 0) {
            pos_ += 2;
            return new2(HDR(COMPLEX), ImmInt(1));
        }
        // Tested before names, which would otherwise take hf and stop at the colon.
        if (s_.compare(pos_, 3, "hf:") == 0) {
            pos_ += 3;
            double d = number_text_value();
            ALGEB x = newl2(1 + HFLOAT_DATA_WORDS, HDR(HFLOAT));
            memcpy(DAGWords(x) + 1, &d, sizeof d);
            return x;
        }
        if (pos_ < s_.size() && (isdigit((unsigned char)s_[pos_]) || s_[pos_] == '-'))
            return number();
        size_t start = pos_;
        // The cast keeps bytes above 127 from reaching isalnum as negative values, which is
        // undefined.
        while (pos_ < s_.size() && (isalnum((unsigned char)s_[pos_]) || s_[pos_] == '_'))
            pos_++;
        return naminstall(s_.substr(start, pos_ - start).c_str());
    }
    double number_text_value()
    {
        size_t used = 0;
        double d = std::stod(s_.substr(pos_), &used);
        pos_ += used;
        return d;
    }
    std::string digits()
    {
        size_t start = pos_;
        while (pos_ < s_.size() && isdigit((unsigned char)s_[pos_]))
            pos_++;
        return s_.substr(start, pos_ - start);
    }
    static ALGEB integer(bool negative, const std::string &d)
    {
        // Eighteen digits always fit a long long; nineteen may not.
        if (d.size() <= 18)
            return NewInteger(negative ? -std::stoll(d) : std::stoll(d));
        // Longer numbers are cut into limbs of nine decimal digits, rounded up: 24 digits give (24
        // + 8) / 9 = 3 limbs.
        size_t limbs = (d.size() + 8) / 9;
        ALGEB x = newl2((ALGEB)limbs + 1, HDR(negative ? INTNEG : INTPOS));
        for (size_t i = 0; i < limbs; i++) {
            // Limbs are cut from the right, lowest first. 123456789012345678901234 is stored as
            // 678901234, 789012345 and 123456.
            size_t end = d.size() - 9 * i;
            size_t start = end >= 9 ? end - 9 : 0;
            DAGWords(x)[i + 1] = (ALGEB)std::stoul(d.substr(start, end - start));
        }
        return x;
    }
    ALGEB number()
    {
        bool negative = take('-');
        std::string whole = digits();
        if (take('/'))
            return new3(HDR(RATIONAL), integer(negative, whole), integer(false, digits()));
        if (pos_ < s_.size() && s_[pos_] == '.') {
            pos_++;
            std::string fraction = digits();
            // The digits are joined and the point becomes a power of ten: 5.25 is 525 with
            // exponent -2.
            return newFLOAT(integer(negative, whole + fraction), ImmInt(-(SWORD)fraction.size()));
        }
        return integer(negative, whole);
    }
};

inline ALGEB Read(const std::string &text) { return Reader(text).single(); }
inline ALGEB ReadSequence(const std::string &text) { return Reader(text).sequence(); }

// Declared ahead because Print and PrintElements call each other.
inline std::string Print(ALGEB x);

inline std::string PrintElements(ALGEB seq, const char *open, const char *close)
{
    std::string out = open;
    // A length of 1 is a bare header, so an empty sequence prints only open and close.
    for (ALGEB i = 1; i < DAGLength(seq); i++)
        out += (i > 1 ? ", " : "") + Print(DAGElem(seq, i));
    return out + close;
}

inline std::string Print(ALGEB x)
{
    DAGType t = WordType(x);
    // Checked before IsNode, so an integer that is not a node still prints as a number.
    if ((t == INTPOS || t == INTNEG) && FitIntoWord(x))
        return std::to_string(LongLongValue(x));
    if (!IsNode(x))
        return "?";
    switch (DAGTypeOf(x)) {
    case NAME:
        return NodeText(x);
    case STRING: {
        std::string out = "\"";
        for (const char *p = NodeText(x); *p; p++)
            out += *p == '\33' ? std::string("\\e") : std::string(1, *p);
        return out + "\"";
    }
    case FLOAT: {
        double d = FloatValue(x);
        char buffer[40];
        // %g keeps six significant digits, so 1234567 prints as Float(1.23457e+06).
        snprintf(buffer, sizeof buffer, "Float(%g)", d);
        return buffer;
    }
    case LIST:
        return PrintElements(DAGElem(x, 1), "[", "]");
    case EXPSEQ:
        return PrintElements(x, "", "");
    case ERROR:
        return PrintElements(DAGElem(x, 1), "ERROR(", ")");
    // Kinds without a case, such as RATIONAL and EQUATION, print as a question mark.
    default:
        return "?";
    }
}

} // namespace exprtext

#endif

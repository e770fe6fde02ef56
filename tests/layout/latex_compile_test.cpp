// Statements made at random from a small grammar of the shapes the
// formatters know, written at several widths: the text must keep its
// braces, dollars and \left/\right pairs balanced and hold no empty line;
// natively pdflatex compiles them all.
//
// The LaTeX corpus through a real LaTeX: every statement of
// tests/layout/latex/corpus.txt (and the byte cases that a text file cannot
// hold), written displayed at 5 and 8 inches, inline, and forced onto
// several lines at 1.5 inches, goes into one article that pdflatex must
// compile with -halt-on-error, with the test style file and no other
// package; pdftotext must then show each case's texts on its page.
#include <ctype.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/command.h"
#include "host/testing.h"
#include "tests/layout/latex_run.h"


namespace {

// Random statements, the same every run.
class Statements {
public:
    explicit Statements(unsigned seed) : random_(seed) {}
    std::string next() { return expr(4); }

private:
    std::mt19937 random_;
    int pick(int n) { return (int)(random_() % (unsigned)n); }
    std::string atom()
    {
        static const char *const atoms[] = {
            "x", "y", "alpha", "Omega", "infinity", "`a b`", "`q'`", "`u_v#w`", "`caf\xC3\xA9`", "12",
            "-7", "123456789012345678901234567890123", "3.25", "2/3", "\"s t_r%&\"", "I", "T[1]", "f(x)"};
        return atoms[pick((int)(sizeof atoms / sizeof atoms[0]))];
    }
    std::string expr(int depth)
    {
        if (depth == 0) return atom();
        const std::string a = expr(depth - 1), b = expr(depth - 1);
        switch (pick(22)) {
        case 0: return "(" + a + ") + (" + b + ")";
        case 1: return "(" + a + ") - (" + b + ")";
        case 2: return "(" + a + ")*(" + b + ")";
        case 3: return "(" + a + ")/(" + b + ")";
        case 4: return "(" + a + ")^(" + b + ")";
        case 5: return "g(" + a + ", " + b + ")";
        case 6: return "abs(" + a + ")";
        case 7: return "sqrt(" + a + ")";
        case 8: return "exp(" + a + ")";
        case 9: return "[" + a + ", " + b + "]";
        case 10: return "{" + a + ", " + b + "}";
        case 11: return "A[" + a + "]";
        case 12: return "int(" + a + ", x = 0 .. (" + b + "))";
        case 13: return "sum(" + a + ", i = 1 .. n)";
        case 14: return "limit(" + a + ", x = 0, left)";
        case 15: return "diff(" + a + ", x)";
        case 16: return "eval(" + a + ", x = (" + b + "))";
        case 17: return "MATRIX([[" + a + ", 1], [2, " + b + "]])";
        case 18: return "PIECEWISE([" + a + ", x < 0], [" + b + ", otherwise])";
        case 19: return "(" + a + ") = (" + b + ")";
        case 20: return "(" + a + ") <= (" + b + ")";
        default: return "(" + a + ") and (" + b + ")";
        }
    }
};

// What must hold of any output: balanced braces and dollars (escaped ones
// aside), as many \left as \right, no empty line; "" or what is wrong.
std::string unbalanced(const std::string &t)
{
    long braces = 0, dollars = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] == '\\') {
            i++;
            continue;
        }
        if (t[i] == '{') braces++;
        if (t[i] == '}' && --braces < 0) return "a } closes nothing";
        if (t[i] == '$') dollars++;
    }
    if (braces != 0) return "braces left open";
    if (dollars % 2) return "a $ left open";
    auto count = [&](const std::string &word) {
        size_t n = 0;
        for (size_t p = 0; (p = t.find(word, p)) != std::string::npos; p++)
            if (!isalpha((unsigned char)t[p + word.size()])) n++;   /* not \\rightarrow */
        return n;
    };
    if (count("\\left") != count("\\right")) return "\\left and \\right differ";
    if (t.find("\n\n") != std::string::npos) return "an empty line";
    return "";
}

// The generated statements written at 1.5, 5 and 8 inches and inline.
std::vector<std::string> generatedOutputs(int count)
{
    std::vector<std::string> outputs;
    Statements statements(2026);
    for (int i = 0; i < count; i++) {
        const std::string text = statements.next();
        ALGEB x = parsed(text);
        if (!x) continue;
        for (int points : {108, 360, 576}) {
            XPPArgs args = latexArgs(points);
            for (int inlineForm : {0, 1}) {
                if (inlineForm && points != 360) continue;
                LatexOutput out = latexOf(x, inlineForm, &args);
                EXPECT_EQ(out.code, 0u) << text;
                const std::string wrong = unbalanced(out.text);
                EXPECT_EQ(wrong, "") << text << " at " << points << "\n" << out.text;
                outputs.push_back(inlineForm ? "\\noindent " + out.text + "\n" : out.text);
            }
        }
    }
    return outputs;
}

class LatexGeneratedTest : public LatexTest {};

TEST_F(LatexGeneratedTest, OutputsStayBalanced) { generatedOutputs(150); }

} // namespace

#if defined(TAVIX_PDFLATEX_CHECKS) && defined(TAVIX_LATEX_CORPUS)

namespace {

struct CorpusCase {
    std::string statement;
    std::vector<std::string> texts;
};

std::vector<CorpusCase> readCorpus()
{
    std::ifstream in(std::string(TAVIX_LATEX_CORPUS) + "/corpus.txt", std::ios::binary);
    std::vector<CorpusCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream fields(line);
        CorpusCase c;
        std::getline(fields, c.statement, '\t');
        for (std::string text; std::getline(fields, text, '\t');) c.texts.push_back(text);
        cases.push_back(c);
    }
    return cases;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LatexCompileTest : public LatexTest {
protected:
    // An article of the body with the test style file and nothing else,
    // compiled by pdflatex in a folder of its own, then read by pdftotext:
    // the page's text, with a failure (and the log from its first error)
    // when pdflatex stopped. The style file is copied beside the document:
    // TeX ends a file name at a blank, so a checkout whose path holds one
    // could not name it where it is.
    std::string compiled(const std::string &body)
    {
        dir_ = hosttest_temp_dir();
        const std::string doc = "\\documentclass{article}\n"
                                "\\usepackage{tavixtest}\n\\begin{document}\n" +
                                body + "\n\\end{document}\n";
        const std::string style = readFile(std::string(TAVIX_LATEX_CORPUS) + "/tavixtest.sty");
        EXPECT_FALSE(style.empty());
        EXPECT_TRUE(hosttest_make_file((dir_ + "/tavixtest.sty").c_str(), nullptr, style));
        EXPECT_TRUE(hosttest_make_file((dir_ + "/doc.tex").c_str(), nullptr, doc));
        const std::string command = "cd " + host_shell_quote(dir_.c_str()) +
                                    " && pdflatex -halt-on-error -interaction=nonstopmode doc.tex > run.log 2>&1"
                                    " && pdftotext -layout doc.pdf doc.txt";
        const int status = host_shell_run(command.c_str());
        const std::string log = readFile(dir_ + "/doc.log");
        const size_t error = log.find("\n!");
        EXPECT_EQ(status, 0) << log.substr(error == std::string::npos ? 0 : error, 2000);
        return readFile(dir_ + "/doc.txt");
    }
    void TearDown() override
    {
        if (!dir_.empty() && !HasFailure()) hosttest_remove_tree(dir_);
        else if (!dir_.empty()) ADD_FAILURE() << "kept " << dir_;
        LatexTest::TearDown();
    }

private:
    std::string dir_;
};

TEST_F(LatexCompileTest, CorpusCompilesAndShowsItsTexts)
{
    std::vector<CorpusCase> cases = readCorpus();
    ASSERT_GT(cases.size(), 20u);
    // Bytes that are no UTF-8 and control characters.
    cases.push_back({"`caf\xE9" "1` + \"x\xE9" "A\tb\"", {}});
    cases.push_back({"\"line one\n\nline three\"", {"line one"}});

    struct Form {
        const char *tag;
        int points;
        int inlineForm;
    };
    const Form forms[] = {{"A", 360, 0}, {"B", 576, 0}, {"C", 360, 1}, {"D", 108, 0}};
    std::string body;
    int multiLine = 0, struts = 0, bracketRows = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        ALGEB x = parsed(cases[i].statement);
        ASSERT_NE(x, 0u) << cases[i].statement;
        for (const Form &f : forms) {
            XPPArgs args = latexArgs(f.points);
            LatexOutput out = latexOf(x, f.inlineForm, &args);
            ASSERT_EQ(out.code, 0u) << cases[i].statement;
            if (out.text.rfind("\\tavixmultiline", 0) == 0) multiLine++;
            if (!f.inlineForm && f.points >= 360) {
                if (out.text.find("\\right. ") != std::string::npos) struts++;
                if (out.text.find("\\\\\n{}[") != std::string::npos) bracketRows++;
            }
            body += "\n\\par\\noindent CASE" + std::to_string(i) + f.tag + "\\par\n";
            body += f.inlineForm ? "\\noindent " + out.text + "\n" : out.text;
        }
    }
    body += "\n\\par\\noindent CASEEND\n";
    EXPECT_GT(multiLine, 10) << "the narrow forms must run onto several lines";
    EXPECT_GT(struts, 1) << "pairs split across lines at 5 and 8 inches";
    EXPECT_GT(bracketRows, 0) << "a line beginning with [ at 5 or 8 inches";

    const std::string text = compiled(body);
    for (size_t i = 0; i < cases.size(); i++) {
        for (const Form &f : forms) {
            const std::string mark = "CASE" + std::to_string(i) + f.tag;
            size_t from = text.find(mark);
            while (from != std::string::npos && isalnum((unsigned char)text[from + mark.size()]))
                from = text.find(mark, from + 1);
            ASSERT_NE(from, std::string::npos) << mark;
            const size_t to = text.find("CASE", from + mark.size());
            const std::string page = text.substr(from, to - from);
            // The narrow form may cut a text with continuation marks.
            for (const std::string &expected : cases[i].texts) {
                if (f.points > 108) {
                    EXPECT_NE(page.find(expected), std::string::npos)
                        << cases[i].statement << " (" << f.tag << ")\n" << page;
                }
            }
        }
    }
}

// A name "*" at the start of a continued line or of an array row follows
// \\, whose star form would take it: every star must reach the page.
TEST_F(LatexCompileTest, EveryStarOfANameReachesThePage)
{
    struct Case {
        std::string statement;
        int points;
    };
    std::string stars = "`*`";
    for (int i = 0; i < 30; i++) stars += ", `*`";
    const Case cases[] = {
        {"ffffffffffffffffffff(" + stars + ")", 108},
        {"ffffffffffffffffffff(" + stars + ")", 360},
        {"MATRIX([[`*`, 1], [`*`, 2], [`*`, 3]])", 108},
        {"MATRIX([[`*`, `*`], [`*`, `*`]])", 360},
    };
    std::string body;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        XPPArgs args = latexArgs(cases[i].points);
        LatexOutput out = latexOf(parsed(cases[i].statement), 0, &args);
        ASSERT_EQ(out.code, 0u) << cases[i].statement;
        body += "\n\\par\\noindent CASE" + std::to_string(i) + "\\par\n" + out.text;
    }
    body += "\n\\par\\noindent CASEEND\n";
    const std::string text = compiled(body);
    const std::string star = "\xE2\x88\x97"; /* U+2217, the math asterisk */
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const size_t from = text.find("CASE" + std::to_string(i));
        ASSERT_NE(from, std::string::npos);
        const std::string page = text.substr(from, text.find("CASE", from + 4) - from);
        size_t shown = 0, wanted = 0;
        for (size_t p = 0; (p = page.find(star, p)) != std::string::npos; p += star.size()) shown++;
        for (char c : cases[i].statement) wanted += c == '*';
        EXPECT_EQ(shown, wanted) << cases[i].statement << " at " << cases[i].points << "\n" << page;
    }
}

TEST_F(LatexCompileTest, GeneratedStatementsCompile)
{
    std::string body;
    for (const std::string &out : generatedOutputs(150)) body += "\n\\par\n" + out;
    compiled(body);
}

} // namespace

#endif

/*
** Checking a help stream request and bringing in the text it carries.
**
** The options are checked in the order they are given, before the
** operation's own checks, so a kernel learns of its first faulty option even
** when the operation word itself is unknown. The error texts are the ones
** kernels and their tests know, word for word (the parent option's text
** included).
**
** TEXT(...) becomes a one-paragraph classic worksheet whose string escapes
** every character the worksheet reader would otherwise decode, backslashes
** included, so the help text reads back exactly as it was given.
*/
#include "help/help_request.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "host/filesys.h"
#include "host/utf8.h"

namespace {

bool is_text(ALGEB x) { return IsNodeOfType(x, NAME) || IsNodeOfType(x, STRING); }

bool is_name(ALGEB x, const char *text) { return IsNodeOfType(x, NAME) && strcmp(NodeText(x), text) == 0; }

// The area is asked for whole words, and n / sizeof(ALGEB) + 1 of them always hold the text and
// its NUL: with 8-byte words, 7 characters take 1 word and 8 take 2.
char *area_copy(MemArea *area, const char *text)
{
    size_t n = strlen(text);
    char *copy = reinterpret_cast<char *>(WordAlloc(area, (ALGEB)(n / sizeof(ALGEB) + 1)));
    if (copy)
        memcpy(copy, text, n + 1);
    return copy;
}

/* The request's elements: those of a sequence, or the expression itself. */
struct Elements {
    const ALGEB *words = nullptr;   /* null: the one element is `single` */
    ALGEB single = 0;
    size_t count = 0;
    ALGEB at(size_t i) const { return words ? words[i] : single; }
};

Elements elements_of(ALGEB request)
{
    Elements e;
    // The first word of a node is its header, which DAGLength counts as well, so a sequence of
    // three elements has length 4 and its elements start one word in. Something that is no node at
    // all leaves count at 0, which parseHelpStream refuses.
    if (IsNodeOfType(request, EXPSEQ)) {
        e.words = DAGWords(request) + 1;
        e.count = DAGLength(request) - 1;
    } else if (IsNode(request)) {
        e.single = request;
        e.count = 1;
    }
    return e;
}

/* Arguments of an EXPSEQ, or none. */
Elements sequence_of(ALGEB seq)
{
    Elements e;
    // Unlike in elements_of, a lone expression is not taken as a sequence of one here; it gives a
    // count of 0.
    if (IsNodeOfType(seq, EXPSEQ)) {
        e.words = DAGWords(seq) + 1;
        e.count = DAGLength(seq) - 1;
    }
    return e;
}

/* A sort order: an integer 0 or more, saturated to 32 bits. */
bool read_posint(ALGEB x, int32_t *value)
{
    // An immediate 3000000000 comes out as 2147483647; a negative number is refused and leaves
    // *value as it was.
    if (IsImmInt(x)) {
        SWORD v = ImmValue(x);
        if (v < 0)
            return false;
        *value = v > INT32_MAX ? INT32_MAX : (int32_t)v;
        return true;
    }
    if (IsNodeOfType(x, INTPOS)) {
        *value = INT32_MAX;   /* beyond every immediate: more than 32 bits hold */
        return true;
    }
    return false;
}

/* The options given, before the operation's own checks. */
struct Options {
    ALGEB text = 0;           /* the TEXT call's argument sequence */
    const char *worksheet = nullptr;
};

const char *read_option(ALGEB eq, MemArea *area, HelpRequest *req, Options *opt)
{
    // Length 3 is the header word and the two sides. The type is tested before the length and the
    // left side are read, as eq may be any expression the request holds.
    if (!IsNodeOfType(eq, EQUATION) || DAGLength(eq) < 3 || !IsNodeOfType(DAGElem(eq, 1), NAME))
        return "parameter of form <lhs> = <rhs> expected";
    const char *lhs = NodeText(DAGElem(eq, 1));
    ALGEB rhs = DAGElem(eq, 2);
    struct TextOption {
        const char *name;
        const char **field;
        const char *error;
    };
    // The table is built on each call because it holds the addresses of this request's own fields.
    // helpfile and library share one field, so the later of the two wins. The fields point at the
    // text inside the expression, without a copy.
    const TextOption texts[] = {
        {"topic", &req->topic, "name expected for topic"},
        {"browser", &req->browser, "name expected for browser"},
        {"section", &req->section, "name expected for section"},
        {"helpfile", &req->helpfile, "name expected for helpfile"},
        {"library", &req->helpfile, "name expected for helpfile"},
        {"description", &req->description, "name expected for description"},
        {"link_prefix", &req->link_prefix, "name or string expected for link_prefix"},
    };
    for (const TextOption &t : texts) {
        if (strcmp(lhs, t.name) == 0) {
            if (!is_text(rhs))
                return t.error;
            *t.field = NodeText(rhs);
            return nullptr;
        }
    }
    if (strcmp(lhs, "parent") == 0) {
        if (!is_text(rhs))
            return "parent expected for description";
        // topic_normal is handed a writable copy in the area and not the expression's own text.
        char *copy = area_copy(area, NodeText(rhs));
        if (!copy)
            return "out of memory";
        req->parent = topic_normal(copy);
        return nullptr;
    }
    if (strcmp(lhs, "active") == 0 || strcmp(lhs, "html") == 0) {
        // Only the two words get here, so the first letter tells them apart. The fields were
        // cleared by parseHelpStream, so a lone false has nothing to write.
        bool active = lhs[0] == 'a';
        if (!is_name(rhs, "true") && !is_name(rhs, "false"))
            return active ? "true or false expected for active" : "true or false expected for html";
        if (is_name(rhs, "true"))
            *(active ? &req->active : &req->html) |= active ? 1 : 2;
        return nullptr;
    }
    if (strcmp(lhs, "text") == 0) {
        if (!IsNodeOfType(rhs, FUNCTION) || DAGLength(rhs) < 3 || !is_name(DAGElem(rhs, 1), "TEXT"))
            return "TEXT function expected for text";
        if (sequence_of(DAGElem(rhs, 2)).count == 0)
            return "TEXT function expects at least one argument";
        // The text is only noted here and converted in check_operation, once every option has
        // passed. A bad option later in the request thus returns before any content has been
        // allocated.
        opt->text = DAGElem(rhs, 2);
        return nullptr;
    }
    if (strcmp(lhs, "worksheet") == 0) {
        if (!IsNodeOfType(rhs, STRING))
            return "string expected for worksheet argument";
        opt->worksheet = NodeText(rhs);
        return nullptr;
    }
    if (strcmp(lhs, "aliases") == 0) {
        if (!IsNodeOfType(rhs, LIST) || DAGLength(rhs) < 2 || !IsNodeOfType(DAGElem(rhs, 1), EXPSEQ))
            return "list of strings expected for aliases";
        Elements items = sequence_of(DAGElem(rhs, 1));
        // All items are checked before the first allocation, so a list with one bad item takes
        // nothing from the area. An empty list passes and leaves aliases null.
        for (size_t i = 0; i < items.count; i++)
            if (!is_text(items.at(i)))
                return "list of strings expected for aliases";
        HelpAlias *list = nullptr;
        for (size_t i = 0; i < items.count; i++) {
            HelpAlias *a = reinterpret_cast<HelpAlias *>(
                WordAlloc(area, (ALGEB)((sizeof(HelpAlias) + sizeof(ALGEB) - 1) / sizeof(ALGEB))));
            char *copy = a ? area_copy(area, NodeText(items.at(i))) : nullptr;
            if (!copy)
                return "out of memory";
            a->flag = 0;
            a->text = copy;
            a->next = list;
            list = a;
        }
        req->aliases = list;
        return nullptr;
    }
    if (strcmp(lhs, "sortorder") == 0) {
        if (!read_posint(rhs, &req->sortorder))
            return "posint expected for sortorder";
        return nullptr;
    }
    return "invalid named parameter";
}

/* The text the request brings, as content. */
const char *convert_text(ALGEB text, HelpRequest *req)
{
    req->content = help_text_to_worksheet(text, &req->content_length);
    return req->content ? nullptr : "could not convert text to worksheet";
}

const char *check_operation(const char *op, const Options &opt, HelpRequest *req)
{
    if (strcmp(op, "display") == 0) {
        if (!req->topic && !opt.text && !opt.worksheet)
            return "topic or text required for display";
        // display accepts text and worksheet together, and the text wins; insert refuses that
        // pair. With a topic alone, content stays null.
        if (opt.text)
            return convert_text(opt.text, req);
        if (opt.worksheet)
            return help_read_worksheet_file(opt.worksheet, req);
        return nullptr;
    }
    if (strcmp(op, "insert") == 0) {
        if (!req->helpfile)
            return "helpfile must be specified";
        if (!req->topic)
            return "topic must be specified";
        // The order of these tests decides which message a request with several faults gets:
        // browser, text and worksheet together are reported as browser and text.
        if (opt.text) {
            if (req->browser)
                return "both the browser entry and text cannot be specified together";
            if (opt.worksheet)
                return "both worksheet and text cannot be specified together";
            return convert_text(opt.text, req);
        }
        if (opt.worksheet) {
            if (req->browser)
                return "both the browser entry and worksheet cannot be specified together";
            return help_read_worksheet_file(opt.worksheet, req);
        }
        if (!req->browser)
            return "specify either the browser entry, text, or worksheet";
        return nullptr;
    }
    if (strcmp(op, "delete") == 0) {
        if (!req->helpfile)
            return "specify helpfile and topic or browser entry";
        // The two sides are equal when both or neither is given, and both cases are refused:
        // exactly one has to name what is deleted.
        if ((req->topic != nullptr) == (req->browser != nullptr))
            return "specify either browser entry or topic";
        return nullptr;
    }
    if (strcmp(op, "refresh") == 0)
        return nullptr;
    return "unknown help operation";
}

} // namespace

const char *parseHelpStream(ALGEB request, MemArea *area, HelpRequest *req)
{
    *req = HelpRequest{};
    Elements e = elements_of(request);
    if (e.count == 0 || !is_text(e.at(0)))
        return "wrong number or type of arguments to help stream";
    const char *op = NodeText(e.at(0));

    // setpath is handled before the option loop because its arguments are plain names, which
    // read_option would refuse as not of the form lhs = rhs.
    if (strcmp(op, "setpath") == 0) {
        // The operation word's place in the count pays for the closing null: setpath with two
        // names has e.count 3, which gives the 2 names and the null at index 2. Without names the
        // list is just the null.
        const char **list = reinterpret_cast<const char **>(
            WordAlloc(area, (ALGEB)((e.count * sizeof(char *) + sizeof(ALGEB) - 1) / sizeof(ALGEB))));
        if (!list)
            return "out of memory";
        for (size_t i = 1; i < e.count; i++) {
            if (!is_text(e.at(i)))
                return "names expected for setpath";
            list[i - 1] = NodeText(e.at(i));
        }
        list[e.count - 1] = nullptr;
        req->setpath = list;
        req->operation = op;
        return nullptr;
    }

    Options opt;
    for (size_t i = 1; i < e.count; i++)
        if (const char *error = read_option(e.at(i), area, req, &opt))
            return error;
    if (const char *error = check_operation(op, opt, req))
        return error;
    if (req->topic) {
        char *copy = area_copy(area, req->topic);
        if (!copy)
            return "out of memory";
        req->topic = topic_normal(copy);
    }
    // Set last, so operation stays null in a request that was refused.
    req->operation = op;
    return nullptr;
}

char *help_text_to_worksheet(ALGEB args, int64_t *length)
{
    Elements e = sequence_of(args);
    if (e.count == 0)
        return nullptr;
    // total counts the bytes as given, without the escapes and separators added below: for the
    // texts ab and x{y it is 2 + 3 = 5, though the second is written with four characters.
    size_t total = 0;
    for (size_t i = 0; i < e.count; i++) {
        if (!is_text(e.at(i)))
            return nullptr;
        total += strlen(NodeText(e.at(i)));
    }
    std::string out;
    try {
        const char *first = NodeText(e.at(0));
        // Only the first text decides. If it starts like a worksheet, all texts are taken as
        // pieces of one and joined unescaped, each followed by a newline; escaping would spoil the
        // worksheet's own braces and quotes.
        if (strncmp(first, "{VERSION", 8) == 0 || strncmp(first, "<?xml", 5) == 0) {
            for (size_t i = 0; i < e.count; i++) {
                out += NodeText(e.at(i));
                out += '\n';
            }
        } else {
            char header[64];
            snprintf(header, sizeof header, "%llu", (unsigned long long)total);
            out += "{VERSION 2 2 \"User Help Text\" \"2.2\"}\n{USTYLETAB }\n{SECT 0 {PARA 0 \"> \" 0 \"\" {TEXT -1 ";
            out += header;
            out += " \"";
            for (size_t i = 0; i < e.count; i++) {
                // Between two texts go a backslash, the letter n and a real newline. A newline
                // inside a text just gets a backslash in front of it.
                if (i > 0)
                    out += "\\n\n";
                for (const char *p = NodeText(e.at(i)); *p; p++) {
                    if (*p == '\n' || *p == '"' || *p == '{' || *p == '}' || *p == '\\')
                        out += '\\';
                    out += *p;
                }
            }
            out += "\"}}}";
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    char *result = static_cast<char *>(malloc(out.size() + 1));
    if (!result)
        return nullptr;
    memcpy(result, out.c_str(), out.size() + 1);
    *length = (int64_t)out.size();
    return result;
}

const char *help_read_worksheet_file(const char *name, HelpRequest *req)
{
    /* a folder opens for reading on some hosts, and its size there is
       whatever its file system says (on Linux often the largest offset) */
    if (host_path_kind(name) == HOST_PATH_DIRECTORY)
        return "unable to open worksheet file";
    FILE *f = fopenUTF8(name, "rb");
    if (!f)
        return "unable to open worksheet file";
    // Closes the file on each return below, so the error paths need no fclose of their own.
    struct Closer {
        FILE *f;
        ~Closer() { fclose(f); }
    } closer{f};
    if (fseek(f, 0, SEEK_END) != 0)
        return "unable to seek to end of worksheet file";
    long size = ftell(f);
    if (size < 0)
        return "unable to seek to end of worksheet file";
    if (size == 0)
        return "empty worksheet file";
    if (fseek(f, 0, SEEK_SET) != 0)
        return "unable to seek to beginning of worksheet file";
    /* the insert call takes an int length */
    if ((unsigned long)size >= (unsigned long)INT_MAX)
        return "not enough memory to read worksheet file";
    // The check above keeps size below INT_MAX, so adding a byte for the closing NUL cannot
    // overflow.
    char *content = static_cast<char *>(malloc((size_t)size + 1));
    if (!content)
        return "not enough memory to read worksheet file";
    if (fread(content, 1, (size_t)size, f) != (size_t)size) {
        // req is filled only after a full read, so the buffer has to be freed here: nothing else
        // holds its address yet.
        free(content);
        return "unable to read entire worksheet file";
    }
    content[size] = 0;
    req->content = content;
    req->content_length = size;
    return nullptr;
}

// Building expressions by hand and moving them through .m text, for the
// reader's tests and its fuzz target.
#ifndef TAVIX_TESTS_CORE_DOTM_TEST_SUPPORT_H
#define TAVIX_TESTS_CORE_DOTM_TEST_SUPPORT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/dag.h"
#include "core/dotm_reader.h"
#include "core/dotm_writer.h"
#include "core/uniquetab.h"
#include "tests/core/expr_builders.h"

namespace dotm_test {

/* A NAME or STRING outside the unique tables. */
inline ALGEB private_text(DAGType type, const char *text, ALGEB value, ALGEB attributes)
{
    ALGEB x = newLocalName(text, value, attributes);
    DAGWords(x)[0] = (DAGWords(x)[0] & TVX_LENGTH_MASK) | HDR(type);
    return x;
}

struct Read {
    ALGEB result = 0;
    std::vector<std::string> errors;
    std::vector<int64_t> errorPositions;
    int ends = 0;
    int64_t endPosition = 0;
    size_t consumed = 0;
    int64_t counter = 0;
    int64_t position = 0;

    /* the message of an ERROR result, or "" */
    std::string message() const
    {
        if (!IsNodeOfType(result, ERROR) || !IsNodeOfType(DAGElem(result, 1), STRING))
            return "";
        return NodeText(DAGElem(result, 1));
    }
};

inline void on_error(void *data, int64_t position, const char *message)
{
    Read *r = static_cast<Read *>(data);
    r->errors.push_back(message);
    r->errorPositions.push_back(position);
}

/* The reader's user data: the DotMText first, so that on_end finds the
   record behind it. */
struct TextSource {
    void *read;
    DotMText text;
};

inline void on_end_text(void *user, int64_t position)
{
    TextSource *s = reinterpret_cast<TextSource *>(static_cast<char *>(user) - offsetof(TextSource, text));
    Read *r = static_cast<Read *>(s->read);
    r->ends++;
    r->endPosition = position;
}

/* Reads one object from text, held in memory. */
inline Read read_text(const std::string &text, int32_t options = 0, ALGEB ordinals = 0,
                      int64_t counter = 0, int64_t position = 0)
{
    Read r;
    TextSource s{&r, {text.data(), text.size(), 0}};
    r.counter = counter;
    r.position = position;
    r.result = ParseDotM(DotMTextGetChar, on_end_text, on_error, nullptr, options, nullptr, ordinals,
                         &r.counter, &r.position, &s.text, &r);
    r.consumed = s.text.next;
    return r;
}

/* Reads one object through a plain getc callback. */
struct Stream {
    Read *read;
    const std::string *text;
    size_t next;
};

inline int stream_getc(void *user)
{
    Stream *s = static_cast<Stream *>(user);
    return s->next < s->text->size() ? (unsigned char)(*s->text)[s->next++] : -1;
}

inline void on_end_stream(void *user, int64_t position)
{
    Read *r = static_cast<Stream *>(user)->read;
    r->ends++;
    r->endPosition = position;
}

inline Read read_stream(const std::string &text, int32_t options = 0, int64_t position = 0)
{
    Read r;
    r.position = position;
    Stream s{&r, &text, 0};
    r.result = ParseDotM(stream_getc, on_end_stream, on_error, nullptr, options, nullptr, 0, &r.counter,
                         &r.position, &s, &r);
    r.consumed = s.next;
    return r;
}

inline void put_char(void *user, int ch) { static_cast<std::string *>(user)->push_back((char)ch); }
inline void put_error(void *user, const char *message)
{
    static_cast<std::string *>(user)->append("<error: ").append(message).append(">");
}

inline std::string write_text(ALGEB x, int32_t options = 0)
{
    std::string out;
    PrintDotM(x, put_char, put_error, 0, options, 0, 0, 0, &out);
    return out;
}

} // namespace dotm_test

#endif

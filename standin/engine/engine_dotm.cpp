#include "standin/engine/engine_dotm.h"

#include <cstdint>
#include <type_traits>

#include "core/dotm_reader.h"
#include "core/dotm_writer.h"

namespace {

/* A received frame as the reader sees it. The reader hands its end-of-input
** callback the DotMText it reads, so the text comes first (the record is
** standard-layout) and the callback finds the flag beside it. */
struct Source {
    DotMText text;
    bool ended;
};
static_assert(std::is_standard_layout_v<Source>);

void source_ended(void *user, int64_t)
{
    reinterpret_cast<Source *>(static_cast<DotMText *>(user))->ended = true;
}

/* The reader's first format error; it stops at that one. */
struct Failure {
    bool failed;
    std::string message;
};

void keep_first_error(void *data, int64_t, const char *message)
{
    Failure *f = static_cast<Failure *>(data);
    if (!f->failed)
        *f = Failure{true, message ? message : "malformed statement"};
}

void ignore_warning(void *, int64_t, const char *) {}

void put_char(void *user, int ch)
{
    static_cast<std::string *>(user)->push_back((char)ch);
}

void ignore_error(void *, const char *) {}

}

ALGEB StandinReadDotM(const std::string &frame, std::string *error)
{
    Source source{{frame.data(), frame.size(), 0}, false};
    Failure failure{false, {}};
    ALGEB x = ParseDotM(DotMTextGetChar, source_ended, keep_first_error, ignore_warning, 0, nullptr, 0, nullptr,
                        nullptr, &source.text, &failure);
    // A format error still yields an expression (ERROR of the message), so
    // the callback, not the result, tells it from a statement that is one.
    if (failure.failed) {
        *error = failure.message;
        return 0;
    }
    if (x == 0) {
        *error = source.ended ? "unexpected end of input" : "a missing word is not a statement";
        return 0;
    }
    return x;
}

bool StandinWriteDotM(ALGEB expr, std::string *out)
{
    out->clear();
    return PrintDotM(expr, put_char, ignore_error, 0, 0, 0, 0, 1, out) != DOTM_FAILED;
}

/*
** The fuzz targets that take .m text: each input is read into an expression
** area of its own, made with the core's tables and constants and freed
** after the input, and the .m text of an object shows whether anything
** changed it.
*/
#ifndef TAVIX_TESTS_FUZZ_FUZZ_DOTM_INPUT_H
#define TAVIX_TESTS_FUZZ_FUZZ_DOTM_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/dotm_reader.h"
#include "core/dotm_writer.h"
#include "core/hashtab.h"
#include "core/memarea.h"

/* An expression area for one input, from the first line of the target on. */
class FuzzExpressionArea {
public:
    FuzzExpressionArea()
    {
        static bool ready = [] {
            initializeLumoVariables(nullptr, nullptr);
            return true;
        }();
        (void)ready;
        CreateDAGArea();
        lumoEngineState.nametab = lumoEngineState.strtab = 0;
        InitializeOpenTavixAPI();
    }
    ~FuzzExpressionArea()
    {
        FreeDAGArea();
        lumoEngineState.nametab = lumoEngineState.strtab = 0;
        puttab = 0;
    }
    FuzzExpressionArea(const FuzzExpressionArea &) = delete;
    FuzzExpressionArea &operator=(const FuzzExpressionArea &) = delete;

    /* The object the input reads as, or 0 (an ERROR node counts as none). */
    static ALGEB read(const uint8_t *data, size_t size)
    {
        DotMText t{reinterpret_cast<const char *>(data), size, 0};
        ALGEB x = ParseDotM(DotMTextGetChar, ignoreEnd, ignoreError, nullptr, 0, nullptr, 0, nullptr, nullptr, &t,
                            nullptr);
        return x != 0 && !IsNodeOfType(x, ERROR) ? x : 0;
    }

    /* The .m text of x, or "(refused)". */
    static std::string written(ALGEB x)
    {
        std::string out;
        if (PrintDotM(x, put, ignoreWriteError, 0, 0, 0, 0, 0, &out) < 0) out = "(refused)";
        return out;
    }

private:
    static void ignoreEnd(void *, int64_t) {}
    static void ignoreError(void *, int64_t, const char *) {}
    static void put(void *user, int ch) { static_cast<std::string *>(user)->push_back((char)ch); }
    static void ignoreWriteError(void *, const char *) {}
};

#endif

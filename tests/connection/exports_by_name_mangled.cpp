/*
** The exports of frontcore that carry type-mangled names, bound with the
** types their documentation gives: a declaration whose types differ fails
** the compile, a name the library does not export (or exports with other
** parameter types) fails the link.
**
** output_error's copy constructor and copy assignment are bound by their
** mangled names: code that copies the class through the header could make
** copies of its own and never ask the library for them, so only a reference
** by name shows whether frontcore exports them.
*/
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "connection/ifvars.h"
#include "core/exceptions.h"
#include "core/hashtab.h"
#include "core/uniquetab.h"
#include "help/tty_help.h"

#define EXPORT_LABEL(name) EXPORT_LABEL_JOIN(__USER_LABEL_PREFIX__, name)
#define EXPORT_LABEL_JOIN(prefix, name) EXPORT_LABEL_TEXT(prefix) #name
#define EXPORT_LABEL_TEXT(text) #text

extern "C" void output_error_copy_constructor() __asm__(
    EXPORT_LABEL(_ZN8orvandel5tavix12output_errorC1ERKS1_));
extern "C" void output_error_copy_assignment() __asm__(
    EXPORT_LABEL(_ZN8orvandel5tavix12output_erroraSERKS1_));

namespace {

using HelpChar = int64_t (*)(void *data, int c);
using HelpAttribute = int64_t (*)(void *data, int attribute);
using HelpError = void (*)(void *data, const char *message);

struct Bound {
    const char *name;
    const void *address;
};

template <typename F>
const void *address_of(F *function)
{
    return reinterpret_cast<const void *>(function);
}

} // namespace

extern "C" int exports_by_name_mangled(void)
{
    ALGEB (*install)(const char *) = naminstall;
    ALGEB (*installString)(const char *) = strinstall;
    ALGEB (*nametab)(void) = getNametab;
    ALGEB (*strtab)(void) = getStrtab;
    void (*initTables)(void) = initLocalTables;
    void (*clearTables)(void) = clearLocalTables;
    void (*ttyHelp)(ALGEB, HelpChar, HelpAttribute, HelpError, int64_t, void *) = ProcessTTYHelp;
    void (*qmarkHelp)(const char *, HelpChar, HelpAttribute, HelpError, int64_t, void *) = ProcessQMarkHelp;
    ALGEB *putTable = &puttab;
    FILE **outputUnit = &w_unit;
    const char **helpTopic = &ttyCurrentHelpTopic;

    const Bound bound[] = {
        {"naminstall", address_of(install)},
        {"strinstall", address_of(installString)},
        {"getNametab", address_of(nametab)},
        {"getStrtab", address_of(strtab)},
        {"initLocalTables", address_of(initTables)},
        {"clearLocalTables", address_of(clearTables)},
        {"ProcessTTYHelp", address_of(ttyHelp)},
        {"ProcessQMarkHelp", address_of(qmarkHelp)},
        {"puttab", putTable},
        {"w_unit", outputUnit},
        {"ttyCurrentHelpTopic", helpTopic},
        {"output_error copy constructor", address_of(output_error_copy_constructor)},
        {"output_error copy assignment", address_of(output_error_copy_assignment)},
    };
    int missing = 0;
    for (const Bound &b : bound) {
        if (b.address == nullptr) {
            printf("not bound: %s\n", b.name);
            missing++;
        }
    }

    /* The rest of output_error: constructed, thrown and caught here, with
       the library's constructor, destructor, virtual table and type. */
    try {
        throw orvandel::tavix::output_error();
    } catch (const orvandel::tavix::output_error &e) {
        orvandel::tavix::output_error copy(e);
        if (strcmp(copy.what(), "output error") != 0) {
            printf("output_error copied as \"%s\"\n", copy.what());
            missing++;
        }
    }
    printf("type-mangled exports bound by name: %d; missing: %d\n", (int)(sizeof bound / sizeof bound[0]), missing);
    return missing;
}

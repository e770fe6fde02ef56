// standin_module(depth): the module a kernel would send for a module value.
// Its definition lists its members by kind (static locals in word 10, static
// exports in word 11) and has no body, so that a front end printing it asks
// the kernel for each kind of member (engine_modules.cpp answers); the values
// it holds travel in word 1 as name = value. A depth above 1 nests the
// module in its own export, so that printing recurses through the members.
#include "standin/engine/engine_module_value.h"

#include "core/uniquetab.h"

namespace {

/* Deepest nesting asked for: enough to go past the printer's bound. */
const SWORD kMaxDepth = 1000;

ALGEB Definition()
{
    ALGEB d = newl2(13, HDR(MODDEF));
    for (ALGEB i = 1; i < 13; i++)
        DAGWords(d)[i] = GetNULL();
    DAGWords(d)[9] = naminstall("standin_module");
    DAGWords(d)[10] = new2(HDR(EXPSEQ), naminstall("s"));
    DAGWords(d)[11] = new2(HDR(EXPSEQ), naminstall("e"));
    return d;
}

} // namespace

ALGEB StandinModule(ALGEB args, const char **error)
{
    SWORD depth = 1;
    if (IsNodeOfType(args, EXPSEQ) && DAGLength(args) > 1) {
        ALGEB first = DAGElem(args, 1);
        if (!IsImmInt(first) || ImmValue(first) < 1 || ImmValue(first) > kMaxDepth) {
            *error = "standin_module expects a depth from 1 to 1000";
            return 0;
        }
        depth = ImmValue(first);
    }
    ALGEB definition = Definition();
    ALGEB value = strinstall("leaf");
    for (SWORD i = 0; i < depth; i++) {
        ALGEB held = new3(HDR(EXPSEQ), new3(HDR(EQUATION), naminstall("s"), ImmInt(1)),
                          new3(HDR(EQUATION), naminstall("e"), value));
        value = new4(HDR(MODULE), held, definition, GetNULL());
    }
    return value;
}

/*
** The shared state of the core: lumoEngineState and the predefined names.
**
** The constants come in two halves. NULL and the numeric constants depend on
** nothing and are made once, in the permanent area, so that freeing the
** expression area never leaves them dangling. The name tables, the
** predefined names and the constants made from names are made in the
** current expression area and again after each time it is freed.
*/
#include "core/constants.h"

#include <string.h>

#include "core/hashtab.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/prednames.h"
#include "core/uniquetab.h"
#include "fpsupport/fpsupport.h"

LumoEngineState lumoEngineState;
ALGEB lumoNamesState[PREDEFINED_NAME_COUNT];

/* ------------------------------------------------------- the core half */

/* Sends the nodes made during its lifetime to the permanent area. */
class PermanentNodes {
public:
    PermanentNodes() : before_(RedirectDAGAlloc(PermanentArea())) {}
    ~PermanentNodes() { RedirectDAGAlloc(before_); }
    PermanentNodes(const PermanentNodes &) = delete;
    PermanentNodes &operator=(const PermanentNodes &) = delete;

private:
    MemArea *before_;
};

/* The core half as first built; every later start-up restores it. */
static LumoEngineState g_core;
static bool g_coreBuilt;

static void build_core_half(LumoEngineState *c)
{
    PermanentNodes permanent;
    const int64_t maxExponent = INT64_MAX - 1;   /* 2^63 - 2 */

    c->null = GetNULL();
    c->imaginaryUnit = new2(HDR(COMPLEX), ImmInt(1));
    c->floatZero = newFLOAT(ImmInt(0), ImmInt(0));
    c->floatOne = newFLOAT(ImmInt(10), ImmInt(-1));
    c->floatHalf = newFLOAT(ImmInt(5), ImmInt(-1));
    c->floatThreeQuarters = newFLOAT(ImmInt(75), ImmInt(-2));
    c->complexFloatZero = new3(HDR(COMPLEX), c->floatZero, c->floatZero);
    c->floatNegZero = newFLOAT(NEGATIVE_ZERO_WORD, ImmInt(0));
    c->floatLargest = newFLOAT(ImmInt(9), NewInteger(maxExponent));
    c->floatSmallest = newFLOAT(ImmInt(1), NewInteger(-maxExponent));

    c->hfZero = NewHFloat(0.0);
    c->hfNegZero = NewHFloat(mIEEENegZero);
    c->hfComplexZero = new3(HDR(COMPLEX), c->hfZero, c->hfZero);
    c->hfOne = NewHFloat(1.0);
    c->hfInfinity = NewHFloat(mIEEEPosInfinity);
    c->hfNegInfinity = NewHFloat(mIEEENegInfinity);
    c->hfUndefined = NewHFloat(mIEEEQuietNaN);
    /* these two need no names either, so they last as long as the rest */
    c->hfComplexInfinity = new3(HDR(COMPLEX), c->hfInfinity, c->hfInfinity);
    c->hfComplexUndefined = new3(HDR(COMPLEX), c->hfUndefined, c->hfUndefined);

    c->powersOfTen[0] = 1;
    for (int i = 1; i < TVX_POW10_COUNT; i++)
        c->powersOfTen[i] = c->powersOfTen[i - 1] * 10;
}

void InitializeCoreConstants(void)
{
    InitializeIEEEMath();
    if (!g_coreBuilt) {
        build_core_half(&g_core);
        g_coreBuilt = true;
    }
    LumoEngineState &s = lumoEngineState;
    s.null = g_core.null;
    s.imaginaryUnit = g_core.imaginaryUnit;
    s.floatZero = g_core.floatZero;
    s.floatOne = g_core.floatOne;
    s.floatHalf = g_core.floatHalf;
    s.floatThreeQuarters = g_core.floatThreeQuarters;
    s.complexFloatZero = g_core.complexFloatZero;
    s.floatNegZero = g_core.floatNegZero;
    s.floatLargest = g_core.floatLargest;
    s.floatSmallest = g_core.floatSmallest;
    s.hfZero = g_core.hfZero;
    s.hfNegZero = g_core.hfNegZero;
    s.hfComplexZero = g_core.hfComplexZero;
    s.hfOne = g_core.hfOne;
    s.hfInfinity = g_core.hfInfinity;
    s.hfNegInfinity = g_core.hfNegInfinity;
    s.hfUndefined = g_core.hfUndefined;
    s.hfComplexInfinity = g_core.hfComplexInfinity;
    s.hfComplexUndefined = g_core.hfComplexUndefined;
    memcpy(s.powersOfTen, g_core.powersOfTen, sizeof s.powersOfTen);
}

/* ------------------------------------------------------- the name half */

void InitializeNameTables(void)
{
    LumoEngineState &s = lumoEngineState;
    s.nametab = NewUniqueTable();
    s.strtab = NewUniqueTable();
    /* The put table lived in the area these tables replace. */
    puttab = 0;

    /* Into the global table itself, even when threads have tables of their own. */
    for (int i = 0; i < PREDEFINED_NAME_COUNT; i++) {
        const char *text = kPredefinedNameTexts[i];
        lumoNamesState[i] = InstallUnique(hashstring(text), text, HDR(NAME), s.nametab);
    }
    DAGWords(lumoNamesState[PN_NULL])[1] = GetNULL();

    ALGEB infinity = lumoNamesState[PN_INFINITY], undefined = lumoNamesState[PN_UNDEFINED];
    s.bigO1 = newFUNCTION(lumoNamesState[PN_O], new2(HDR(EXPSEQ), ImmInt(1)));
    s.floatInfinity = newFLOAT(ImmInt(1), infinity);
    s.floatNegInfinity = newFLOAT(ImmInt(-1), infinity);
    s.floatUndefined = newFLOAT(ImmInt(1), undefined);
    s.complexUndefined = new3(HDR(COMPLEX), undefined, undefined);
    s.complexFloatUndefined = new3(HDR(COMPLEX), s.floatUndefined, s.floatUndefined);
    s.complexInfinity = new3(HDR(COMPLEX), infinity, infinity);
    s.complexFloatInfinity = new3(HDR(COMPLEX), s.floatInfinity, s.floatInfinity);
}

void InitializeOpenTavixAPI(void)
{
    InitializeCoreConstants();
    InitializeNameTables();
}

void ReleaseDAGs(void)
{
    FreeDAGArea();
    InitializeNameTables();
}

/* ------------------------------------------------------ name utilities */

ALGEB PredefinedName(int64_t index)
{
    if (index >= BUILTIN_NAME_FIRST && index < PREDEFINED_NAME_COUNT) {
        ALGEB name = lumoNamesState[index];
        return name ? name : naminstall(kPredefinedNameTexts[index]);
    }
    if (index >= ON_DEMAND_NAME_FIRST && index <= ON_DEMAND_NAME_LAST)
        return naminstall(kOnDemandNameTexts[index - ON_DEMAND_NAME_FIRST]);
    return NewInteger(index);
}

/* The right side of a modulename = ... equation, or 0. */
static ALGEB modulename_value(ALGEB e)
{
    if (!IsNodeOfType(e, EQUATION) || DAGLength(e) < 3)
        return 0;
    ALGEB lhs = DAGElem(e, 1);
    bool match = (lhs != 0 && lhs == lumoNamesState[PN_MODULENAME]) ||
                 (IsNodeOfType(lhs, NAME) && strcmp(NodeText(lhs), "modulename") == 0);
    return match ? DAGElem(e, 2) : 0;
}

ALGEB GetModuleNameAttribute(ALGEB x)
{
    if (!IsNodeOfType(x, NAME))
        return 0;
    ALGEB a = GetAttributes(x);
    if (IsNodeOfType(a, EXPSEQ)) {
        for (ALGEB i = DAGLength(a) - 1; i >= 1; i--) {
            ALGEB v = modulename_value(DAGElem(a, i));
            if (v)
                return v;
        }
        return 0;
    }
    return modulename_value(a);
}

/*
** The shared state of the core: lumoEngineState and the predefined names.
*/
#include "core/constants.h"

LumoEngineState lumoEngineState;
ALGEB lumoNamesState[PREDEFINED_NAME_COUNT];

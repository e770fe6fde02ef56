/*
** The texts of the predefined names (data of core/prednames.cpp).
*/
#ifndef TAVIX_CORE_PREDNAMES_H
#define TAVIX_CORE_PREDNAMES_H

#include "core/constants.h"

extern const char *const kPredefinedNameTexts[PREDEFINED_NAME_COUNT];
extern const char *const kOnDemandNameTexts[ON_DEMAND_NAME_LAST - ON_DEMAND_NAME_FIRST + 1];

#endif

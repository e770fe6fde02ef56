/*
** The settings of an rtable as the kernel defines them; the client only
** copies the bytes, except for the data type code and the number of
** dimensions. Fields that are 8 bytes wide in the 64-bit build are one word
** wide, so the block is 104 bytes there and 56 in the 32-bit build
** (docs/word-size.md). Every byte is defined: the 64-bit build's padding
** after the first field is a field of its own. Every user of the block
** reads and writes each field at its full width, so that a count written by
** one side is the count the other reads.
**
** Plain C, so that programs in C that embed the engine can fill a block.
*/
#ifndef TAVIX_CONNECTION_RTABLE_SETTINGS_H
#define TAVIX_CONNECTION_RTABLE_SETTINGS_H

#include <stdint.h>

typedef struct RTableSettings {
    int32_t dataType;        /* 0: 0..8, set by embedders */
#if UINTPTR_MAX > 0xffffffffu
    int32_t field4;          /* 4 */
#endif
    intptr_t field8;         /* 8 (32-bit: 4) */
    int32_t subtype;         /* 16 (8) */
    int32_t storage;         /* 20 (12) */
    intptr_t field24;        /* 24 (16) */
    intptr_t field32;        /* 32 (20) */
    intptr_t field40;        /* 40 (24) */
    intptr_t field48;        /* 48 (28) */
    intptr_t field56;        /* 56 (32) */
    intptr_t numDimensions;  /* 64 (36): the client counts bound words by it */
    intptr_t indexFunctions; /* 72 (40) */
    intptr_t field80;        /* 80 (44) */
    intptr_t field88;        /* 88 (48) */
    intptr_t field96;        /* 96 (52) */
} RTableSettings;

#ifdef __cplusplus
#define TVX_SETTINGS_ASSERT static_assert
#else
#define TVX_SETTINGS_ASSERT _Static_assert
#endif
#if UINTPTR_MAX > 0xffffffffu
TVX_SETTINGS_ASSERT(sizeof(RTableSettings) == 104, "the settings block is 104 bytes");
#else
TVX_SETTINGS_ASSERT(sizeof(RTableSettings) == 56, "the 32-bit settings block is 56 bytes");
#endif
#undef TVX_SETTINGS_ASSERT

#endif

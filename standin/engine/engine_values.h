/*
** The values a client holds of the stand-in: words that name entries of a
** table of real expressions, as a kernel hands out its own words.
**
** A client cannot tell a word from a failed read of -1, so no word is ever
** -1: an expression gets the word index x 8 (index from 1, like the address
** of a node), a small integer the word v x 4 + 1 (the expression word of an
** immediate integer, which needs no entry). Words are never taken back, so
** a word stays valid for as long as the connection lasts.
**
** Rtables keep, beside their node, what the client gave: the settings block,
** the data type index, the bounds and the data block, so that every byte
** comes back as it went.
*/
#ifndef TAVIX_STANDIN_ENGINE_VALUES_H
#define TAVIX_STANDIN_ENGINE_VALUES_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "connection/protocol.h"
#include "core/dag.h"
#include "standin/engine/engine_server.h"

struct StandinRTable {
    RTableSettings settings;
    int64_t typeIndex = 0;
    std::vector<int64_t> bounds; /* lower and upper of each dimension */
    std::string data;            /* empty when the rtable has no elements */
};

class ValueTable {
public:
    ValueTable();
    /* The word of an expression (0 stays 0: no expression). */
    ALGEB Word(ALGEB value);
    /* The expression of a word; 0 when the word names nothing. */
    ALGEB Value(ALGEB word) const;
    /* A new rtable and its word. */
    ALGEB AddRTable(StandinRTable rtable);
    /* The rtable a word names, or null. */
    const StandinRTable *RTable(ALGEB word) const;
    size_t Size() const { return values_.size(); }

private:
    std::vector<ALGEB> values_; /* index 0 unused */
    std::unordered_map<ALGEB, StandinRTable> rtables_; /* by word */
};

/* Bytes of one element of a data type index, as the client's build sends them. */
unsigned StandinTypeIndexBytes(int64_t typeIndex);

/* Whether the client is of the 32-bit build (TAVIX_STANDIN_PEER_BITS=32):
** nothing on the wire says so, and a kernel of the 64-bit build serving it
** reads its words as 32-bit ones, its settings block as 56 bytes and its
** expression elements as 4 bytes, and hands it no immediate beyond 30 bits. */
bool StandinPeerWord32();
/* A word as it came, or a 32-bit client's word (the low 32 bits) sign-extended. */
uint64_t StandinPeerWord(uint64_t w);

/* Serves one of the value opcodes (conversions, lists, rtables, printing,
** errors, features); false when op is none of them. */
bool StandinValueOpcode(Server &server, int op, Flow *flow);

/* Serves a module-details request whose byte has been read: the client's
** second connection, the members on it, then one byte on the main one. */
Flow StandinModuleDetails(Server &server, int request);

/* The text of a value as the stand-in's formats show it. */
std::string StandinShow(ALGEB value);
/* format with each %-conversion replaced by the next value's text. */
std::string StandinFormat(const std::string &format, const std::vector<ALGEB> &values);

/* The word the client gets for a value, and the value of a word (0 for none). */
ALGEB StandinWordOf(ALGEB value);
ALGEB StandinValueOf(ALGEB word);

#endif

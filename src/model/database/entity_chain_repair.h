#pragma once
// The entity chains of a drawing read with repairs: the entities of a list are chained by their
// previous and next links, and a chain that led through entities left out of the drawing (or
// through records the file no longer holds) is closed over them.
#include <unordered_set>

namespace tracery {

class HandleTable;
struct IdEntry;

// Bridges the chains of entities over the entities left out: each kept entity whose next link
// names a left-out one is linked to the kept entity after the run of them, one whose previous
// link names a left-out one and that no kept entity leads to starts the rest of its chain, and
// a list whose first or last entity was left out gets the first or last kept one. Entities that
// a chain names but whose entries hold no object count as left out. The links changed.
int repair_entity_chains(HandleTable* table, const std::unordered_set<IdEntry*>& left_out);

// Joins the kept entities that no chain reaches any longer (their links named an entity whose
// record the file lost, and read as null) to the end of their owner's list: each run of them,
// from an entity whose previous link names none of them, in the order of the runs' first
// handles. Only lists whose chain no longer reaches their last entity are touched; block
// markers stay out. The runs joined.
int join_unreachable_entities(HandleTable* table, const std::unordered_set<IdEntry*>& lost);

}  // namespace tracery

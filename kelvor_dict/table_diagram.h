// A table's diagram: the table and the neighbours chosen for it, as a Graphviz graph (the
// text `kelvor-dict dot --table` writes) and as SVG to put in a page.
#pragma once

#include <functional>
#include <string>

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/neighbourhood.h"

// The address a table's node links to; empty: no link.
using LinkOfTable = std::function<std::string(TableNode)>;

// Nodes are named t1, t2, ... by their tables' numbers in the graph plus one, as in the whole
// diagram, with the table's name as their label; the centre is drawn bold. A line led by a U
// column is an arrow from the U table; columns that lead both ways are a line without arrows.
// What the limits left out is said in a comment and in a node of its own, `more`.
std::string table_diagram_dot(const Dictionary& dictionary, const TableGraph& graph,
                              const Neighbourhood& neighbourhood,
                              const LinkOfTable& link_of_table = {});

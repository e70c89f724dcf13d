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
// diagram, with the table's name as their label (dot_label's); the centre is drawn bold. A
// line led by a U column is an arrow from the U table; columns that lead both ways are a line
// without arrows. What the limits left out is said in a comment and, when `note`, in a node
// of its own, `more`.
std::string table_diagram_dot(const Dictionary& dictionary, const TableGraph& graph,
                              const Neighbourhood& neighbourhood,
                              const LinkOfTable& link_of_table = {}, bool note = true);

struct GVC_s;

// Graphviz's context, its plugins loaded once for all the diagrams of a run. Graphviz keeps
// state of its own in globals (its parser, its layouts), so whatever the contexts, one diagram
// is laid out at a time: table_diagram_svg takes a lock around every call into it.
struct Graphviz {
  GVC_s* context;
  Graphviz();
  ~Graphviz();
  Graphviz(const Graphviz&) = delete;
  Graphviz& operator=(const Graphviz&) = delete;
};

enum class DiagramLayout {
  fastest,   // ring when every table drawn is a neighbour of the centre, else Graphviz
  ring,      // the centre in the middle, its neighbours around it, drawn here
  graphviz,  // Graphviz's dot
};

struct SvgOptions {
  LinkOfTable link_of_table;  // the neighbours' nodes link there; the centre links nowhere
  bool standalone = false;    // with the XML declaration, for a file of its own
  DiagramLayout layout = DiagramLayout::fastest;
};

// The diagram as an SVG document, well-formed XML that can stand inside an HTML page: its
// text escaped, control characters as U+2400-U+241F, nothing before <svg> unless standalone,
// its size in pixels, its links SVG 2's href (tidy 5.6 takes every attribute of SVG's <a>,
// href or xlink:href, for a proprietary one: check such pages with
// --warn-proprietary-attributes no). What the limits left out is not in it: the page lists
// that beside it. Safe to call from several threads.
std::string table_diagram_svg(Graphviz& graphviz, const Dictionary& dictionary,
                              const TableGraph& graph, const Neighbourhood& neighbourhood,
                              const SvgOptions& options = {});

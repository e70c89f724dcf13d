// The diagram's text is made from the chosen tables and lines alone, so that it costs the
// same for a table of a small dictionary as for one of a million columns. A table and its
// neighbours alone are laid out here, in a ring around it, a few microseconds a diagram where
// Graphviz takes milliseconds; Graphviz lays out the rest.
#include "kelvor_dict/table_diagram.h"

#include <gvc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>

#include "kelvor_dict/dot_graph.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/shown_text.h"

namespace {

std::string node_name(TableNode table) {
  return "t" + std::to_string(table + 1);
}

std::string columns_label(const Dictionary& dictionary, const std::vector<TextId>& columns) {
  std::string label;
  for (TextId column : columns) {
    label += (label.empty() ? "" : "\\n") + dot_label(dictionary.text(column));
  }
  return label;
}

// What the diagram leaves out, a line each; none when it leaves nothing out.
std::vector<std::string> left_out_lines(const Dictionary& dictionary,
                                        const Neighbourhood& neighbourhood) {
  std::vector<std::string> lines;
  if (neighbourhood.more_tables > 0) {
    lines.push_back((neighbourhood.more_exact ? "and " : "and at least ") +
                    std::to_string(neighbourhood.more_tables) + " more tables up to distance " +
                    std::to_string(neighbourhood.distance));
  }
  if (neighbourhood.more_edges > 0) {
    lines.push_back("and " + std::to_string(neighbourhood.more_edges) +
                    " more edges between these tables");
  }
  for (const CommonColumn& common : neighbourhood.common) {
    lines.push_back(std::string(dictionary.text(common.column)) + " in " +
                    std::to_string(common.tables) + " tables, keyed in " +
                    std::to_string(common.keyed) + ": not drawn");
  }
  return lines;
}

// Graphviz keeps its state in globals: its plugins, its parser, its layouts.
std::mutex graphviz_lock;

std::string graphviz_svg(Graphviz& graphviz, const std::string& dot) {
  std::lock_guard<std::mutex> locked(graphviz_lock);
  Agraph_t* graph = agmemread(dot.c_str());
  if (graph == nullptr) {
    throw Failure{status_output_failed, "Graphviz could not read a diagram"};
  }
  char* data = nullptr;
  unsigned int length = 0;
  bool laid_out = gvLayout(graphviz.context, graph, "dot") == 0;
  bool rendered = laid_out && gvRenderData(graphviz.context, graph, "svg", &data, &length) == 0;
  std::string svg = rendered && data != nullptr ? std::string(data, length) : "";
  if (data != nullptr) {
    gvFreeRenderData(data);
  }
  if (laid_out) {
    gvFreeLayout(graphviz.context, graph);
  }
  agclose(graph);
  if (!rendered) {
    throw Failure{status_output_failed, "Graphviz could not lay out a diagram"};
  }
  return svg;
}

// Text for XML character data and attribute values.
std::string xml_text(std::string_view text) {
  std::string shown = visible_controls(text), xml;
  for (char c : shown) {
    switch (c) {
      case '&':
        xml += "&amp;";
        break;
      case '<':
        xml += "&lt;";
        break;
      case '>':
        xml += "&gt;";
        break;
      case '"':
        xml += "&quot;";
        break;
      case '\'':
        xml += "&#39;";
        break;
      default:
        xml += c;
    }
  }
  return xml;
}

// An address for an attribute, the same through Graphviz (which keeps character references as
// they are but lets a quote or a '<' through) as written here: XML's specials as references,
// and a backslash or a control character, which no address needs, %-encoded.
std::string link_text(std::string_view link) {
  std::string encoded;
  for (char c : link) {
    auto byte = static_cast<unsigned char>(c);
    if (control_byte(byte) || c == '\\') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      encoded += hex;
    } else {
      encoded += c;
    }
  }
  return xml_text(encoded);
}

// A coordinate to a tenth: printf's %f took a third of a diagram's time.
std::string number(double value) {
  long long tenths = std::llround(value * 10);
  std::string text = tenths < 0 ? "-" : "";
  tenths = tenths < 0 ? -tenths : tenths;
  text += std::to_string(tenths / 10);
  text += '.';
  text += static_cast<char>('0' + tenths % 10);
  return text;
}

struct Point {
  double x, y;
};

struct Box {
  Point centre;
  double half_width, half_height;
};

// What the drawing covers, for its view box.
struct Bounds {
  double left = 0, right = 0, top = 0, bottom = 0;
  void add(Point at, double half_width, double half_height) {
    left = std::min(left, at.x - half_width);
    right = std::max(right, at.x + half_width);
    top = std::min(top, at.y - half_height);
    bottom = std::max(bottom, at.y + half_height);
  }
};

constexpr double node_font = 14, label_font = 12, box_height = 32, gap = 24;

// About as wide as Times draws the text: capitals and digits wide, the rest narrower.
double text_width(std::string_view utf8, double font) {
  double width = 0;
  for (char c : utf8) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) {
      continue;  // a character's later bytes
    }
    bool wide = (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte >= 0xC0 ||
                c == '_' || c == '#' || c == '%' || c == '$' || c == '@';
    width += (wide ? 0.74 : 0.5) * font;
  }
  return width;
}

// The centre in the middle and its neighbours evenly around it, clockwise from the top, far
// enough out for the widest to keep apart.
struct Ring {
  std::vector<Box> boxes;      // by place among the drawn tables
  std::vector<double> angles;  // of each neighbour's place around the centre
  double radius = 0;
  double outer = 0;  // where lines between neighbours run, outside the ring
};

Ring ring_of(const Dictionary& dictionary, const TableGraph& graph,
             const Neighbourhood& neighbourhood) {
  Ring ring;
  double widest = 0;
  for (TableNode table : neighbourhood.tables) {
    double width = std::max(
        60.0, 16 + text_width(visible_controls(dictionary.text(graph.names[table])), node_font));
    widest = std::max(widest, width);
    ring.boxes.push_back({{0, 0}, width / 2, box_height / 2});
  }
  std::size_t around = ring.boxes.size() - 1;
  ring.radius = ring.boxes[0].half_width + widest / 2 + 90;
  if (around > 1) {
    ring.radius =
        std::max(ring.radius, (widest + gap) / (2 * std::sin(std::numbers::pi / double(around))));
  }
  ring.outer = ring.radius + widest / 2 + 30;
  ring.angles.assign(ring.boxes.size(), 0);
  for (std::size_t i = 1; i < ring.boxes.size(); ++i) {
    ring.angles[i] = -std::numbers::pi / 2 + 2 * std::numbers::pi * double(i - 1) / double(around);
    ring.boxes[i].centre = {ring.radius * std::cos(ring.angles[i]),
                            ring.radius * std::sin(ring.angles[i])};
  }
  return ring;
}

// Where the line from the box's centre towards `towards` leaves the box.
Point box_edge(const Box& box, Point towards) {
  double dx = towards.x - box.centre.x, dy = towards.y - box.centre.y;
  double t = std::min(dx == 0 ? INFINITY : box.half_width / std::abs(dx),
                      dy == 0 ? INFINITY : box.half_height / std::abs(dy));
  t = std::min(t, 1.0);
  return {box.centre.x + t * dx, box.centre.y + t * dy};
}

std::string arrow_head(Point tip, Point from) {
  double dx = tip.x - from.x, dy = tip.y - from.y;
  double length = std::max(std::hypot(dx, dy), 1e-9);
  double ux = dx / length, uy = dy / length;
  Point base = {tip.x - 10 * ux, tip.y - 10 * uy};
  return "<polygon fill=\"black\" stroke=\"black\" points=\"" + number(tip.x) + "," +
         number(tip.y) + " " + number(base.x - 4 * uy) + "," + number(base.y + 4 * ux) + " " +
         number(base.x + 4 * uy) + "," + number(base.y - 4 * ux) + "\"/>";
}

// The columns a line stands for, one under the other, centred on `at`.
std::string line_label(const Dictionary& dictionary, const std::vector<TextId>& columns, Point at,
                       Bounds& bounds) {
  double top = at.y - label_font * (double(columns.size()) - 1) / 2 + label_font / 3;
  std::string svg = "<text x=\"" + number(at.x) + "\" y=\"" + number(top) + "\">";
  double widest = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::string_view column = dictionary.text(columns[i]);
    widest = std::max(widest, text_width(visible_controls(column), label_font));
    svg += "<tspan x=\"" + number(at.x) + "\"" +
           (i == 0 ? "" : " dy=\"" + number(label_font) + "\"") + ">" + xml_text(column) +
           "</tspan>";
  }
  bounds.add(at, widest / 2, label_font * double(columns.size()) / 2);
  return svg + "</text>";
}

// A line between the centre and a neighbour: straight, beside the pair's other lines.
std::string spoke(const Dictionary& dictionary, const DiagramEdge& edge, const Box& from,
                  const Box& to, double side, Bounds& bounds, std::string& labels) {
  double dx = to.centre.x - from.centre.x, dy = to.centre.y - from.centre.y;
  double length = std::max(std::hypot(dx, dy), 1.0);
  Point across = {-dy / length * side * 12, dx / length * side * 12};
  Box a = {{from.centre.x + across.x, from.centre.y + across.y}, from.half_width, from.half_height};
  Box b = {{to.centre.x + across.x, to.centre.y + across.y}, to.half_width, to.half_height};
  Point start = box_edge(a, b.centre), end = box_edge(b, a.centre);
  std::string svg = "<g class=\"edge\"><path fill=\"none\" stroke=\"black\" d=\"M" +
                    number(start.x) + "," + number(start.y) + "L" + number(end.x) + "," +
                    number(end.y) + "\"/>";
  if (edge.directed) {
    svg += arrow_head(end, start);
  }
  double t = 0.5 + 0.18 * side;  // the pair's labels apart along it too
  Point at = {start.x + t * (end.x - start.x), start.y + t * (end.y - start.y)};
  labels += line_label(dictionary, edge.columns, at, bounds) + "\n";
  return svg + "</g>\n";
}

// A line between two neighbours: a curve out around the ring, clear of the centre, its
// label outside the ring; a pair's lines one outside the other.
std::string chord(const Dictionary& dictionary, const DiagramEdge& edge, const Ring& ring,
                  std::size_t from, std::size_t to, int nth, Bounds& bounds, std::string& labels) {
  double a = ring.angles[from], b = ring.angles[to];
  double apart = std::remainder(b - a, 2 * std::numbers::pi);  // the shorter way round
  double middle = a + apart / 2, reach = ring.outer + 20 * nth;
  double control_radius = 2 * reach - ring.radius * std::cos(apart / 2);
  Point control = {control_radius * std::cos(middle), control_radius * std::sin(middle)};
  Point start = box_edge(ring.boxes[from], control), end = box_edge(ring.boxes[to], control);
  for (double t = 0; t <= 1; t += 0.125) {
    double u = 1 - t;
    bounds.add({u * u * start.x + 2 * u * t * control.x + t * t * end.x,
                u * u * start.y + 2 * u * t * control.y + t * t * end.y},
               0, 0);
  }
  std::string svg = "<g class=\"edge\"><path fill=\"none\" stroke=\"black\" d=\"M" +
                    number(start.x) + "," + number(start.y) + "Q" + number(control.x) + "," +
                    number(control.y) + " " + number(end.x) + "," + number(end.y) + "\"/>";
  if (edge.directed) {
    svg += arrow_head(end, control);
  }
  Point at = {(start.x + 2 * control.x + end.x) / 4, (start.y + 2 * control.y + end.y) / 4};
  labels += line_label(dictionary, edge.columns, at, bounds) + "\n";
  return svg + "</g>\n";
}

std::string ring_node(const std::string& name, const Box& box, bool centre,
                      const std::string& link) {
  std::string svg = "<g class=\"node\"><title>" + name + "</title>";
  if (!link.empty()) {
    svg += "<a href=\"" + link_text(link) + "\">";
  }
  svg += "<rect fill=\"white\" stroke=\"black\" stroke-width=\"" + number(centre ? 2 : 1) +
         "\" x=\"" + number(box.centre.x - box.half_width) + "\" y=\"" +
         number(box.centre.y - box.half_height) + "\" width=\"" + number(2 * box.half_width) +
         "\" height=\"" + number(2 * box.half_height) + "\"/>";
  svg += "<text font-size=\"" + number(node_font) + "\" x=\"" + number(box.centre.x) + "\" y=\"" +
         number(box.centre.y + node_font / 3) + "\">" + name + "</text>";
  return svg + (link.empty() ? "" : "</a>") + "</g>\n";
}

std::string ring_svg(const Dictionary& dictionary, const TableGraph& graph,
                     const Neighbourhood& neighbourhood, const LinkOfTable& link_of_table) {
  Ring ring = ring_of(dictionary, graph, neighbourhood);
  Bounds bounds;
  for (const Box& box : ring.boxes) {
    bounds.add(box.centre, box.half_width, box.half_height);
  }
  const std::vector<TableNode>& tables = neighbourhood.tables;
  auto place = [&](TableNode table) {
    return static_cast<std::size_t>(std::find(tables.begin(), tables.end(), table) -
                                    tables.begin());
  };
  // A pair's lines side by side: each line's place among its pair's, and their number.
  std::map<std::pair<TableNode, TableNode>, int> lines_of_pair, drawn_of_pair;
  for (const DiagramEdge& edge : neighbourhood.edges) {
    ++lines_of_pair[std::minmax(edge.from, edge.to)];
  }
  // The labels over every line, the tables over everything.
  std::string body, labels;
  for (const DiagramEdge& edge : neighbourhood.edges) {
    auto key = std::minmax(edge.from, edge.to);
    int nth = drawn_of_pair[key]++;
    std::size_t from = place(edge.from), to = place(edge.to);
    if (from == 0 || to == 0) {
      double side = nth - (lines_of_pair[key] - 1) / 2.0;
      // The same side of the pair whichever way the line leads.
      body += spoke(dictionary, edge, ring.boxes[from], ring.boxes[to],
                    edge.from == key.first ? side : -side, bounds, labels);
    } else {
      body += chord(dictionary, edge, ring, from, to, nth, bounds, labels);
    }
  }
  body += "<g class=\"labels\" font-size=\"" + number(label_font) +
          "\" paint-order=\"stroke\" stroke=\"white\" stroke-width=\"3\">\n" + labels + "</g>\n";
  for (std::size_t i = 0; i < neighbourhood.tables.size(); ++i) {
    TableNode table = neighbourhood.tables[i];
    bool centre = table == neighbourhood.centre;
    std::string link = !centre && link_of_table ? link_of_table(table) : "";
    body += ring_node(xml_text(dictionary.text(graph.names[table])), ring.boxes[i], centre, link);
  }
  double width = bounds.right - bounds.left + 2 * gap;
  double height = bounds.bottom - bounds.top + 2 * gap;
  long long width_px = std::llround(std::ceil(width)), height_px = std::llround(std::ceil(height));
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width_px) +
         "\" height=\"" + std::to_string(height_px) + "\" viewBox=\"0 0 " + number(width) + " " +
         number(height) +
         "\">\n<g class=\"graph\" font-family=\"Times,serif\" text-anchor=\"middle\" "
         "transform=\"translate(" +
         number(gap - bounds.left) + " " + number(gap - bounds.top) + ")\">\n" + body +
         "</g>\n</svg>\n";
}

// Graphviz's SVG as an HTML page holds it without a warning from an HTML checker, and as the
// ring's is: nothing before <svg> (the XML declaration, the document type, comments), the size
// in pixels, not points, and SVG 2's href for the links, not xlink:href and xlink:title (a
// title element names each node already). Its attribute values are escaped, so that a quote
// ends them.
std::string as_html_holds(std::string graphviz) {
  std::string svg = graphviz.substr(std::min(graphviz.find("<svg"), graphviz.size()));
  auto remove = [&](std::string_view from, std::string_view to, std::string_view with) {
    for (std::size_t at = 0; (at = svg.find(from, at)) != std::string::npos;) {
      std::size_t end = svg.find(to, at + from.size());
      if (end == std::string::npos) {
        return;
      }
      svg.replace(at, end + to.size() - at, with);
      at += with.size();
    }
  };
  remove(" xmlns:xlink=\"", "\"", "");
  remove(" xlink:title=\"", "\"", "");
  remove(" xlink:href=\"", "", " href=\"");
  std::size_t close = svg.find('>');
  for (std::string_view size : {" width=\"", " height=\""}) {
    std::size_t at = svg.find(size);
    std::size_t end = at < close ? svg.find('"', at + size.size()) : std::string::npos;
    if (end != std::string::npos && svg.compare(end - 2, 2, "pt") == 0) {
      svg.erase(end - 2, 2);  // Graphviz draws a point to a unit of its view box
    }
  }
  return svg;
}

bool only_neighbours(const Neighbourhood& neighbourhood) {
  return std::all_of(neighbourhood.distances.begin(), neighbourhood.distances.end(),
                     [](int distance) { return distance <= 1; });
}

}  // namespace

std::string table_diagram_dot(const Dictionary& dictionary, const TableGraph& graph,
                              const Neighbourhood& neighbourhood, const LinkOfTable& link_of_table,
                              bool note) {
  std::string dot =
      "digraph kelvor {\n  graph [charset=\"UTF-8\", rankdir=LR];\n  node [shape=box];\n";
  for (TableNode table : neighbourhood.tables) {
    dot += "  " + node_name(table) + " [label=\"" + dot_label(dictionary.text(graph.names[table])) +
           "\"";
    if (table == neighbourhood.centre) {
      dot += ", style=bold";
    } else if (std::string link = link_of_table ? link_of_table(table) : ""; !link.empty()) {
      dot += ", href=\"" + link_text(link) + "\"";
    }
    dot += "];\n";
  }
  for (const DiagramEdge& edge : neighbourhood.edges) {
    dot += "  " + node_name(edge.from) + " -> " + node_name(edge.to) + " [" +
           (edge.directed ? "" : "dir=none, ") + "label=\"" +
           columns_label(dictionary, edge.columns) + "\"];\n";
  }
  std::vector<std::string> lines = left_out_lines(dictionary, neighbourhood);
  std::string label;
  for (const std::string& line : lines) {
    dot += "  // " + dot_label(line) + "\n";
    label += dot_label(line) + "\\l";
  }
  if (note && !lines.empty()) {
    dot += "  more [shape=plaintext, label=\"" + label + "\"];\n";
  }
  dot += "}\n";
  return dot;
}

Graphviz::Graphviz() {
  std::lock_guard<std::mutex> locked(graphviz_lock);  // loading the plugins is no exception
  context = gvContext();
}

Graphviz::~Graphviz() {
  std::lock_guard<std::mutex> locked(graphviz_lock);
  gvFreeContext(context);
}

std::string table_diagram_svg(Graphviz& graphviz, const Dictionary& dictionary,
                              const TableGraph& graph, const Neighbourhood& neighbourhood,
                              const SvgOptions& options) {
  bool ring = options.layout == DiagramLayout::ring ||
              (options.layout == DiagramLayout::fastest && only_neighbours(neighbourhood));
  std::string svg = ring
                        ? ring_svg(dictionary, graph, neighbourhood, options.link_of_table)
                        : graphviz_svg(graphviz, table_diagram_dot(dictionary, graph, neighbourhood,
                                                                   options.link_of_table, false));
  if (!ring) {
    svg = as_html_holds(std::move(svg));
  }
  if (options.standalone) {
    svg.insert(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n");
  }
  return svg;
}

// From listing bytes to every output of kelvor-dict: the whole kelvor run on the listings (as
// selection_fuzzer splits them), then kelvor-dict, in process, on the load files the run
// wrote. A whole run's set is never refused, and each output is well-formed for its reader:
// the database passes PRAGMA integrity_check and holds one row for each record; the DOT is
// read by Graphviz's own parser and laid out, and the SVG it renders is XML; the Markdown and
// the JSON (and lint's JSON and SARIF) are well-formed (fuzz/output_formats.h); where-used,
// lint and diff send no control character to a terminal, and a run's diff with itself is
// empty.
#include <gvc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/harness.h"
#include "fuzz/output_formats.h"
#include "kelvor_dict/dictionary_diff.h"
#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/dot_graph.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/json_document.h"
#include "kelvor_dict/lint.h"
#include "kelvor_dict/markdown_document.h"
#include "kelvor_dict/output_file.h"
#include "kelvor_dict/settings.h"
#include "kelvor_dict/sqlite_database.h"
#include "kelvor_dict/table_diagram.h"
#include "kelvor_dict/utf8_text.h"
#include "kelvor_dict/where_used.h"

namespace {

// The directory the load files and the outputs go to, made once, removed at the end.
const std::string& directory() {
  static const std::string made = [] {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmpdir != nullptr && *tmpdir ? tmpdir : "/tmp") + "/kelvor-dict-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  return made;
}

std::string path_of(const char* name) {
  return directory() + "/" + name;
}

void put(const char* name, const std::optional<std::string>& bytes) {
  std::string path = path_of(name);
  ::unlink(path.c_str());
  if (bytes) {
    std::ofstream(path, std::ios::binary) << *bytes;
  }
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

long long records_in(const std::optional<std::string>& file) {
  long long lines = 0;
  for (std::size_t at = 0; file && (at = file->find("\r\n", at)) != std::string::npos; at += 2) {
    ++lines;
  }
  return lines;
}

void expect_well_formed(const std::string& fault, const char* what, const std::string& bytes) {
  if (!fault.empty()) {
    finding(std::string(what) + ": " + fault, bytes);
  }
}

// Writes an output into a file of the directory and gives back its bytes.
template <typename Write>
std::string written(const char* name, Write&& write) {
  OutputFile output;
  begin_output(output, path_of(name));
  TextWriter out(output);
  write(out);
  flush_text(out);
  commit_output(output);
  return contents(path_of(name));
}

long long count_of(sqlite3* db, const char* table) {
  std::string sql = std::string("SELECT count(*) FROM ") + table;
  sqlite3_stmt* statement = nullptr;
  long long count = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    count = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return count;
}

void check_database(const RunOutput& run) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path_of("kelvor.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    finding("the database does not open");
  }
  sqlite3_stmt* check = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
  bool ok = sqlite3_step(check) == SQLITE_ROW &&
            std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
  sqlite3_finalize(check);
  if (!ok) {
    finding("the database fails PRAGMA integrity_check");
  }
  const std::pair<const char*, const std::optional<std::string>*> tables[] = {
      {"columns", &run.column_file},
      {"column_tables", &run.table_file},
      {"form_columns", &run.forms_file},
      {"report_columns", &run.reports_file}};
  for (const auto& [table, file] : tables) {
    if (count_of(db, table) != records_in(*file)) {
      finding(std::string("the database's ") + table + " does not hold one row a record");
    }
  }
  sqlite3_close(db);
}

// Graphviz reads the graph with its own parser, lays it out and renders SVG that is XML.
void check_dot(const std::string& dot) {
  static Graphviz graphviz;
  Agraph_t* graph = agmemread(dot.c_str());
  if (graph == nullptr) {
    finding("Graphviz cannot read the DOT", dot);
  }
  char* data = nullptr;
  unsigned int length = 0;
  if (gvLayout(graphviz.context, graph, "dot") != 0 ||
      gvRenderData(graphviz.context, graph, "svg", &data, &length) != 0) {
    finding("Graphviz cannot lay out or render the DOT", dot);
  }
  std::string svg(data, length);
  gvFreeRenderData(data);
  gvFreeLayout(graphviz.context, graph);
  agclose(graph);
  expect_well_formed(xml_fault(svg), "the SVG is not XML", svg);
}

void check_terminal_text(const char* what, const std::string& text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) {
      finding(std::string(what) + " sends a control character to the terminal", text);
    }
  }
}

void check_outputs(const Listings& listings, const RunOutput& run) {
  put("columns.dat", std::string(listings.columns));
  put("forms.sel", listings.forms ? std::optional<std::string>(*listings.forms) : std::nullopt);
  put("reports.sel",
      listings.reports ? std::optional<std::string>(*listings.reports) : std::nullopt);
  put("kelvor1.dat", run.column_file);
  put("kelvor2.dat", run.table_file);
  put("forms.lod", run.forms_file);
  put("reports.lod", run.reports_file);
  LoadPaths paths;
  paths.columns = path_of("kelvor1.dat");
  paths.tables = path_of("kelvor2.dat");
  paths.forms = path_of("forms.lod");
  paths.reports = path_of("reports.lod");
  try {
    write_database(paths, Settings{}, path_of("kelvor.db"));
    check_database(run);
    Dictionary dictionary = load_dictionary(paths);
    std::string markdown = written("kelvor.md", [&](TextWriter& out) {
      write_markdown(dictionary, Settings{}, "kelvor.svg", out);
    });
    expect_well_formed(markdown_fault(markdown), "the Markdown", markdown);
    std::string json =
        written("kelvor.json", [&](TextWriter& out) { write_json(dictionary, Settings{}, out); });
    expect_well_formed(json_fault(json), "the JSON", json);
    check_dot(written("kelvor.dot", [&](TextWriter& out) { write_dot(dictionary, out); }));
    std::string diff = written("diff.txt", [&](TextWriter& out) {
      if (write_diff(load_runs(paths, paths, nullptr), out)) {
        finding("a run differs from itself");
      }
    });
    if (!diff.empty()) {
      finding("the diff of a run with itself is not empty", diff);
    }
    // A run with itself shares every line and is not compared record by record: against a run
    // of no records, both ways, every record is a line of the diff.
    put("none1.dat", "");
    put("none2.dat", "");
    LoadPaths none;
    none.columns = path_of("none1.dat");
    none.tables = path_of("none2.dat");
    none.forms = path_of("none.lod");
    none.reports = path_of("none.lod");
    for (bool run_is_old : {true, false}) {
      check_terminal_text("diff", written("diff.txt", [&](TextWriter& out) {
                            write_diff(run_is_old ? load_runs(paths, none, nullptr)
                                                  : load_runs(none, paths, nullptr),
                                       out);
                          }));
    }
    // lint, with the listings the run read beside the load files.
    for (LintFormat format : {LintFormat::text, LintFormat::json, LintFormat::sarif}) {
      LintRun lint;
      lint.format = format;
      lint.listings = {directory(), true};
      std::string findings = written("lint.txt", [&](TextWriter& out) {
        lint_dictionary(dictionary, paths, Settings{}, lint, out);
      });
      if (format == LintFormat::text) {
        check_terminal_text("lint", findings);
      } else {
        expect_well_formed(json_fault(findings), "lint's JSON", findings);
      }
    }
    if (!dictionary.columns.empty()) {
      std::string name = utf8_of(dictionary.text(dictionary.columns.front().name));
      for (bool tsv : {false, true}) {
        check_terminal_text("where-used", written("used.txt", [&](TextWriter& out) {
                              write_where_used(paths, {name}, tsv, out);
                            }));
      }
    }
  } catch (const Failure& failure) {
    finding("kelvor-dict refused what a whole kelvor run wrote: " + failure.message);
  }
}

}  // namespace

// Fontconfig, which Graphviz asks for the fonts of its labels, keeps what it loads for the rest
// of the process, and libgvc keeps a render's buffer of an empty graph: the libraries' memory,
// which the program does not own (its own leaks are still found).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libgvc\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Listings listings = split_listings({reinterpret_cast<const char*>(data), size});
  RunOutput run = run_on_listings(listings);
  if (run.status == 0 && run.column_file && run.table_file) {
    check_outputs(listings, run);
  }
  return 0;
}

// kelvor-dict: the data dictionary that kelvor leaves in its load files, as an SQLite database,
// a where-used answer, a Markdown document, a Graphviz diagram or a diff between two runs.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "kelvor_dict/dictionary_diff.h"
#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/dot_graph.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/markdown_document.h"
#include "kelvor_dict/output_file.h"
#include "kelvor_dict/sqlite_database.h"
#include "kelvor_dict/where_used.h"
#include "kelvor_version.h"

namespace {

const std::string version_text = "kelvor-dict " + std::string(kelvor_version);

struct Arguments {
  std::string directory;
  LoadPaths names;
  std::string output;
  std::string diagram = "kelvor.svg";
  std::vector<std::string> columns;
  bool tsv = false;
  std::string old_directory, new_directory;
};

std::vector<std::string> inputs_of(const LoadPaths& paths) {
  return {paths.columns, paths.tables, paths.forms, paths.reports};
}

// The file an -o names; an empty name names none.
std::string output_target(const std::string& name) {
  if (name.empty()) {
    throw Failure{status_bad_input, "--output: an empty file name"};
  }
  return name;
}

std::string in_directory(const std::string& directory, const std::string& name) {
  return paths_in(directory, {name, "", "", ""}).columns;
}

// Writes a text output built from the whole dictionary, to a file or standard output.
template <typename Write>
void write_document(const Arguments& arguments, Write&& write) {
  LoadPaths paths = paths_in(arguments.directory, arguments.names);
  std::string target = arguments.output == "-" ? "" : output_target(arguments.output);
  check_target(target, inputs_of(paths));
  Dictionary dictionary = load_dictionary(paths);
  forget_lookup(dictionary.texts);  // the documents number their names themselves
  OutputFile output;
  begin_output(output, target);
  TextWriter out(output);
  write(out, dictionary);
  flush_text(out);
  commit_output(output);
}

int run_sqlite(const Arguments& arguments) {
  LoadPaths paths = paths_in(arguments.directory, arguments.names);
  check_target(output_target(arguments.output), inputs_of(paths));
  write_database(paths, arguments.output);
  return 0;
}

int run_where_used(const std::string& program, const Arguments& arguments) {
  LoadPaths paths = paths_in(arguments.directory, arguments.names);
  OutputFile output;
  begin_output(output, "");
  TextWriter out(output);
  std::vector<std::string> missing = write_where_used(paths, arguments.columns, arguments.tsv, out);
  flush_text(out);
  for (const std::string& name : missing) {
    std::cerr << program << ": " << name << ": no such column\n";
  }
  return missing.empty() ? 0 : 1;
}

int run_diff(const Arguments& arguments) {
  Dictionary old_dictionary = load_dictionary(
      paths_in(in_directory(arguments.directory, arguments.old_directory), arguments.names));
  Dictionary new_dictionary = load_dictionary(
      paths_in(in_directory(arguments.directory, arguments.new_directory), arguments.names));
  // The diff looks texts up in the old run only.
  forget_lookup(new_dictionary.texts);
  OutputFile output;
  begin_output(output, "");
  TextWriter out(output);
  bool changed = write_diff(old_dictionary, new_dictionary, out);
  flush_text(out);
  return changed ? 1 : 0;
}

void add_file_options(CLI::App& app, Arguments& arguments) {
  app.add_option("-C,--directory", arguments.directory,
                 "Read the load files in DIR instead of the current directory")
      ->type_name("DIR");
  app.add_option("--columns", arguments.names.columns, "The column load file (kelvor1.dat)")
      ->type_name("FILE");
  app.add_option("--tables", arguments.names.tables, "The table load file (kelvor2.dat)")
      ->type_name("FILE");
  app.add_option("--forms", arguments.names.forms, "The form usage load file (forms.lod)")
      ->type_name("FILE");
  app.add_option("--reports", arguments.names.reports, "The report usage load file (reports.lod)")
      ->type_name("FILE");
}

CLI::App* add_command(CLI::App& app, const char* name, const char* description) {
  CLI::App* command = app.add_subcommand(name, description);
  command->set_version_flag("-V,--version", version_text);
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 0 ? argv[0] : "kelvor-dict";
  Arguments arguments;
  CLI::App app("The data dictionary of a kelvor run, from its load files.", "kelvor-dict");
  app.set_version_flag("-V,--version", version_text);
  app.require_subcommand(1);
  app.fallthrough();
  add_file_options(app, arguments);

  CLI::App* sqlite = add_command(app, "sqlite", "Write the dictionary as an SQLite database");
  arguments.output = "kelvor.db";
  sqlite->add_option("-o,--output", arguments.output, "The database to write (kelvor.db)")
      ->type_name("FILE");

  CLI::App* where_used = add_command(app, "where-used", "Show where each named column is used");
  where_used->add_option("NAME", arguments.columns, "Column names")->required();
  where_used->add_flag("--tsv", arguments.tsv,
                       "One use a line: column, kind, name and key, separated by tabs");

  CLI::App* markdown = add_command(app, "markdown", "Write the dictionary as a Markdown document");
  std::string document_output = "-";
  markdown->add_option("-o,--output", document_output, "The document to write (standard output)")
      ->type_name("FILE");
  markdown
      ->add_option("--diagram", arguments.diagram,
                   "Where the document links to the diagram (kelvor.svg)")
      ->type_name("FILE");

  CLI::App* dot = add_command(app, "dot", "Write the relationship diagram as a Graphviz graph");
  std::string graph_output = "-";
  dot->add_option("-o,--output", graph_output, "The graph to write (standard output)")
      ->type_name("FILE");

  CLI::App* diff = add_command(app, "diff", "Show what changed between two kelvor runs");
  diff->add_option("OLD_DIR", arguments.old_directory, "The earlier run's directory")->required();
  diff->add_option("NEW_DIR", arguments.new_directory, "The later run's directory")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      return app.exit(error);
    }
    std::string what = error.what();
    // A word where the command should be is named, not reported as a missing command.
    if (app.get_subcommands().empty() && !app.remaining().empty()) {
      what = "no such command: " + app.remaining().front();
    }
    std::cerr << program << ": " << what << " (see " << program << " --help)\n";
    return 2;
  }

  try {
    if (sqlite->parsed()) {
      return run_sqlite(arguments);
    }
    if (where_used->parsed()) {
      return run_where_used(program, arguments);
    }
    if (markdown->parsed()) {
      arguments.output = document_output;
      write_document(arguments, [&](TextWriter& out, const Dictionary& dictionary) {
        write_markdown(dictionary, arguments.diagram, out);
      });
      return 0;
    }
    if (dot->parsed()) {
      arguments.output = graph_output;
      write_document(arguments, [](TextWriter& out, const Dictionary& dictionary) {
        write_dot(dictionary, out);
      });
      return 0;
    }
    return run_diff(arguments);
  } catch (const Failure& failure) {
    std::cerr << program << ": " << failure.message << '\n';
    return failure.status;
  } catch (const std::bad_alloc&) {
    std::cerr << program << ": out of memory\n";
    return status_output_failed;
  }
}

// What the commands of kelvor-dict share: the output option, the load files and the writing of
// a document from the whole dictionary.
#include "kelvor_dict/commands.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "kelvor_dict/progress.h"

#include "kelvor_dict/failure.h"

void add_output_option(CLI::App& command, std::string& output, const std::string& default_name,
                       const std::string& what) {
  // The default is stored before parsing, so it stands when the option is absent. CLI11 keeps a
  // reference to `output`, which must therefore outlive the parsing.
  output = default_name;
  std::string shown = default_name == "-" ? "standard output" : default_name;
  command.add_option("-o,--output", output, what + " (" + shown + ")")->type_name("FILE");
}

LoadPaths load_paths(const CommonOptions& common) {
  return paths_in(common.directory, common.names);
}

std::vector<std::string> inputs_of(const LoadPaths& paths) {
  return {paths.columns, paths.tables, paths.forms, paths.reports};
}

std::string output_target(const std::string& name) {
  // An empty name has to be refused here because write_described uses an empty target to mean
  // standard output.
  if (name.empty()) {
    throw Failure{status_bad_input, "--output: an empty file name"};
  }
  return name;
}

Settings read_common_settings(const CommonOptions& common, const LoadPaths& paths) {
  if (!common.settings.empty()) {
    // A settings file named by the user must exist. The default one, beside the column file, is
    // handed to read_settings without this test.
    if (::access(common.settings.c_str(), F_OK) != 0) {
      fail_with_errno(status_bad_input, common.settings, errno);
    }
    return read_settings(common.settings);
  }
  std::filesystem::path beside = std::filesystem::path(paths.columns).parent_path();
  return read_settings((beside / "kelvor-dict.yml").string());
}

namespace {

// The parts with every kind of name that the settings name kept, for their check.
RunParts with_named_kept(RunParts parts, const Settings& settings) {
  // Relations name columns as well as tables, so a relation with columns keeps the columns loaded
  // even when the settings have no column entries of their own.
  bool columns_named = !settings.columns.empty();
  for (const Relation& relation : settings.relations) {
    columns_named |= !relation.columns.empty();
  }
  if (!settings.tables.empty() || !settings.relations.empty()) {
    parts.tables = {};
  }
  if (columns_named) {
    parts.columns = {};
  }
  if (!settings.forms.empty()) {
    parts.forms = {};
  }
  if (!settings.reports.empty()) {
    parts.reports = {};
  }
  return parts;
}

}  // namespace

DescribedDictionary load_described(const CommonOptions& common, const LoadPaths& paths,
                                   const RunParts& parts) {
  DescribedDictionary described;
  // The settings are read first because the names they use decide which parts of the dictionary
  // must be loaded beyond those the command asked for.
  described.settings = read_common_settings(common, paths);
  described.dictionary =
      load_dictionary(paths, common.progress, with_named_kept(parts, described.settings));
  check_settings(described.settings, described.dictionary);
  forget_lookup(described.dictionary.texts);  // the outputs number their names themselves
  return described;
}

namespace {

void write_described(
    const CommonOptions& common, const std::string& output, const RunParts& parts,
    const std::function<void(TextWriter&, const Dictionary&, const Settings&)>& write) {
  // The order matters: the target is checked before the load files are read, and the output is
  // begun only after loading and checking have succeeded, so bad input throws before any output is
  // started.
  LoadPaths paths = load_paths(common);
  std::string target = output == "-" ? "" : output_target(output);
  check_target(target, inputs_of(paths));
  DescribedDictionary described = load_described(common, paths, parts);
  OutputFile file;
  begin_output(file, target);
  TextWriter out(file);
  out.progress = common.progress;
  begin_file_step(common.progress, "writing " + output_name(file));
  write(out, described.dictionary, described.settings);
  // The writer's remaining text must reach the file before the commit. If `write` throws, neither
  // step is reached and the output is not committed.
  flush_text(out);
  commit_output(file);
}

}  // namespace

void write_document(const CommonOptions& common, const std::string& output,
                    const std::function<void(TextWriter&, const Dictionary&)>& write,
                    const RunParts& parts) {
  // Adapts a writer that needs no settings. They are still read and checked, so a bad settings
  // file fails these commands too.
  write_described(common, output, parts,
                  [&](TextWriter& out, const Dictionary& dictionary, const Settings&) {
                    write(out, dictionary);
                  });
}

void write_document(
    const CommonOptions& common, const std::string& output,
    const std::function<void(TextWriter&, const Dictionary&, const Settings&)>& write) {
  // A default RunParts, the same value with_named_kept assigns to a part that must be kept, asks
  // for the whole dictionary.
  write_described(common, output, RunParts{}, write);
}

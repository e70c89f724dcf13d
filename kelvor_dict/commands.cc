// What the commands of kelvor-dict share: the output option, the load files and the writing of
// a document from the whole dictionary.
#include "kelvor_dict/commands.h"

#include "kelvor_dict/progress.h"

#include "kelvor_dict/failure.h"

void add_output_option(CLI::App& command, std::string& output, const std::string& default_name,
                       const std::string& what) {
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
  if (name.empty()) {
    throw Failure{status_bad_input, "--output: an empty file name"};
  }
  return name;
}

void write_document(const CommonOptions& common, const std::string& output,
                    const std::function<void(TextWriter&, const Dictionary&)>& write) {
  LoadPaths paths = load_paths(common);
  std::string target = output == "-" ? "" : output_target(output);
  check_target(target, inputs_of(paths));
  Dictionary dictionary = load_dictionary(paths, common.progress);
  forget_lookup(dictionary.texts);  // the documents number their names themselves
  OutputFile file;
  begin_output(file, target);
  TextWriter out(file);
  out.progress = common.progress;
  begin_file_step(common.progress, "writing " + output_name(file));
  write(out, dictionary);
  flush_text(out);
  commit_output(file);
}

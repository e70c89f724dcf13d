// The commands of kelvor-dict, each in a file of its own: its set-up adds its options to its
// part of the command line and returns how it runs with them. kelvor_dict.cc lists them.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/load_reader.h"
#include "kelvor_dict/output_file.h"
#include "kelvor_dict/settings.h"

struct Progress;

// What every command is given: the program's name for its messages and where the load files
// are, from the options that stand before or after the command.
struct CommonOptions {
  std::string program;
  std::string directory;
  LoadPaths names;
  Progress* progress = nullptr;  // where long work shows how far it is
  std::string settings;  // --settings FILE; empty: kelvor-dict.yml beside the column load file
};

// A command's run, reading the options its set-up added; it returns the exit status.
using CommandRun = std::function<int(const CommonOptions&)>;

struct Command {
  const char* name;
  const char* description;
  CommandRun (*set_up)(CLI::App& command);
};

CommandRun set_up_sqlite(CLI::App& command);
CommandRun set_up_where_used(CLI::App& command);
CommandRun set_up_markdown(CLI::App& command);
CommandRun set_up_dot(CLI::App& command);
CommandRun set_up_html(CLI::App& command);
CommandRun set_up_diff(CLI::App& command);
CommandRun set_up_lint(CLI::App& command);
CommandRun set_up_json(CLI::App& command);

// What the commands share.

// Adds -o,--output, naming the file to write; `default_name` "-" is standard output.
void add_output_option(CLI::App& command, std::string& output, const std::string& default_name,
                       const std::string& what);

// The load files the options name.
LoadPaths load_paths(const CommonOptions& common);
std::vector<std::string> inputs_of(const LoadPaths& paths);

// The file an -o names, refused (status 2) when the name is empty.
std::string output_target(const std::string& name);

// The settings: the file --settings names, which must be there, or kelvor-dict.yml beside the
// column load file when there is one.
Settings read_common_settings(const CommonOptions& common, const LoadPaths& paths);

// The dictionary, whole or the parts of it that a command needs, and its settings, checked
// against it: a part that the settings name is kept, whatever `parts` says.
struct DescribedDictionary {
  Dictionary dictionary;
  Settings settings;
};
DescribedDictionary load_described(const CommonOptions& common, const LoadPaths& paths,
                                   const RunParts& parts = {});

// Writes a text output built from the dictionary to `output`, a file or (for "-") standard
// output; the second form with the settings too, from the whole dictionary.
void write_document(const CommonOptions& common, const std::string& output,
                    const std::function<void(TextWriter&, const Dictionary&)>& write,
                    const RunParts& parts = {});
void write_document(
    const CommonOptions& common, const std::string& output,
    const std::function<void(TextWriter&, const Dictionary&, const Settings&)>& write);

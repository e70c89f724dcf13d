// The file is read whole by yaml-cpp and then walked by what each key may hold, so that every
// message can name the line of the key or value it is about.
#include "kelvor_dict/settings.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string_view>

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/failure.h"

namespace {

// Turns the YAML file into settings, and later holds the names in them against a dictionary.
// Reading goes section by section: each reader first checks the shape of its node, then copies
// texts out together with their lines, so the YAML tree is not needed afterwards. The first
// mistake ends the work by throwing a failure that begins with the path and line. The reader
// passed around holds only a reference to the path, so the settings that own it must outlive it.
struct Reader {
  const std::string& path;

  [[noreturn]] void fail(long long line, const std::string& what) const {
    throw Failure{status_bad_input, path + ":" + std::to_string(line) + ": " + what};
  }
  [[noreturn]] void fail(const YAML::Node& node, const std::string& what) const {
    fail(line_of(node), what);
  }
  // yaml-cpp counts lines from 0, messages from 1.
  static long long line_of(const YAML::Node& node) { return node.Mark().line + 1; }
};

// For a text of blanks only, or an empty one, the search gives npos, and npos + 1 wraps to 0, so
// the whole text is erased. Tabs are kept.
std::string right_trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A key with nothing after it holds a null, not a scalar, and fails here just as a list or a
// mapping does.
std::string scalar(const Reader& reader, const YAML::Node& node, const std::string& what) {
  if (!node.IsScalar()) {
    reader.fail(node, what + " must be a text");
  }
  return node.Scalar();
}

Located located(const Reader& reader, const YAML::Node& node, const std::string& what) {
  return {right_trimmed(scalar(reader, node, what)), Reader::line_of(node)};
}

// The keys of a mapping, each one of `known`.
void check_keys(const Reader& reader, const YAML::Node& map, const std::string& what,
                std::initializer_list<std::string_view> known) {
  if (!map.IsMap()) {
    reader.fail(map, what + " must be a mapping");
  }
  // Also refuses keys that are not scalars, such as a list used as a key.
  for (const auto& entry : map) {
    std::string key = scalar(reader, entry.first, "a key");
    bool found = false;
    for (std::string_view name : known) {
      found = found || key == name;
    }
    if (!found) {
      reader.fail(entry.first, "unknown key in " + what + ": " + key);
    }
  }
}

// tables:, columns:, forms:, reports: a name and its description each.
void read_descriptions(const Reader& reader, const YAML::Node& node, const std::string& kind,
                       std::map<std::string, Located>& into) {
  // A section left out and one whose key has nothing under it both count as empty.
  if (!node || node.IsNull()) {
    return;
  }
  if (!node.IsMap()) {
    reader.fail(node, kind + ": must map names to descriptions");
  }
  for (const auto& entry : node) {
    Located name = located(reader, entry.first, "a name");
    Located description = located(reader, entry.second, "the description of " + name.text);
    // The description may begin on a later line than its name; the name's line is kept because
    // check_settings_names reports the name, not the description.
    description.line = name.line;
    // yaml-cpp hands over both entries of a repeated key, and emplace leaves the first in place
    // and returns false for the second. Names are trimmed by then, so "A" and "A " also clash.
    if (!into.emplace(name.text, description).second) {
      reader.fail(entry.first, kind + ": " + name.text + " is described twice");
    }
  }
}

void read_relations(const Reader& reader, const YAML::Node& node, std::vector<Relation>& into) {
  if (!node || node.IsNull()) {
    return;
  }
  if (!node.IsSequence()) {
    reader.fail(node, "relations: must be a list");
  }
  for (const YAML::Node& item : node) {
    // Comes before the lookups below, as it also makes sure that the item is a mapping.
    check_keys(reader, item, "a relation", {"from", "to", "columns", "description"});
    Relation relation;
    relation.line = Reader::line_of(item);
    for (const char* end : {"from", "to"}) {
      if (!item[end]) {
        // A missing end has no node of its own, so the message names the line where the relation
        // starts.
        reader.fail(item, std::string("a relation needs \"") + end + "\"");
      }
    }
    relation.from = located(reader, item["from"], "from");
    relation.to = located(reader, item["to"], "to");
    // True for a key that is present even if it holds a null, so "columns:" with nothing after it
    // fails as not being a list, unlike an empty section.
    if (const YAML::Node columns = item["columns"]) {
      if (!columns.IsSequence()) {
        reader.fail(columns, "columns: must be a list");
      }
      for (const YAML::Node& column : columns) {
        relation.columns.push_back(located(reader, column, "a column"));
      }
    }
    if (const YAML::Node description = item["description"]) {
      relation.description = scalar(reader, description, "description");
    }
    into.push_back(std::move(relation));
  }
}

// Compares the scalar's text exactly: "off" is matched as a word, whatever YAML makes of it as a
// boolean, and "Off" is refused.
Severity severity_of(const Reader& reader, const YAML::Node& node) {
  const std::pair<std::string_view, Severity> severities[] = {{"off", Severity::off},
                                                              {"note", Severity::note},
                                                              {"warning", Severity::warning},
                                                              {"error", Severity::error}};
  std::string text = scalar(reader, node, "a severity");
  for (const auto& [name, severity] : severities) {
    if (text == name) {
      return severity;
    }
  }
  reader.fail(node, "not a severity (off, note, warning or error): " + text);
}

void read_lint(const Reader& reader, const YAML::Node& node, Settings& settings) {
  if (!node || node.IsNull()) {
    return;
  }
  check_keys(reader, node, "lint", {"rules", "ignore"});
  if (const YAML::Node rules = node["rules"]; rules && !rules.IsNull()) {
    if (!rules.IsMap()) {
      reader.fail(rules, "rules: must map rules to severities");
    }
    for (const auto& entry : rules) {
      std::string rule = scalar(reader, entry.first, "a rule");
      // The line kept is that of the rule's key, for messages about the rule. A rule given twice
      // ends with the later severity.
      settings.rule_severities[rule] = {severity_of(reader, entry.second),
                                        Reader::line_of(entry.first)};
    }
  }
  if (const YAML::Node ignore = node["ignore"]; ignore && !ignore.IsNull()) {
    if (!ignore.IsSequence()) {
      reader.fail(ignore, "ignore: must be a list");
    }
    for (const YAML::Node& item : ignore) {
      check_keys(reader, item, "an ignore", {"rule", "name"});
      if (!item["name"]) {
        reader.fail(item, "an ignore needs \"name\"");
      }
      LintIgnore ignored;
      // Left out, the rule stays an empty text, which stands for every rule.
      if (item["rule"]) {
        ignored.rule = located(reader, item["rule"], "rule");
      }
      ignored.name = located(reader, item["name"], "name");
      settings.ignored.push_back(std::move(ignored));
    }
  }
}

}  // namespace

Settings read_settings(const std::string& path) {
  Settings settings;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // The path is not yet stored here, so an empty path tells a caller that there was no file. Any
    // other reason for not opening is a failure.
    if (errno == ENOENT) {
      return settings;
    }
    fail_with_errno(status_bad_input, path, errno);
  }
  std::stringstream text;
  // An empty file inserts nothing, which sets the stream's fail bit, but the text is still the
  // empty string and loads as a null.
  text << file.rdbuf();
  settings.path = path;
  Reader reader{settings.path};
  YAML::Node loaded;
  try {
    loaded = YAML::Load(text.str());
  } catch (const YAML::Exception& error) {
    // The parser's own mark also counts from 0. There is no node to ask for its line when parsing
    // fails.
    reader.fail(error.mark.line + 1, error.msg);
  }
  // Looked up through a const node: a lookup of a missing key then adds nothing.
  const YAML::Node& root = loaded;
  // A file of comments only loads as a null too; the path is set by now, unlike for a file that
  // does not exist.
  if (root.IsNull()) {
    return settings;
  }
  check_keys(reader, root, "the file",
             {"tables", "columns", "forms", "reports", "relations", "lint"});
  read_descriptions(reader, root["tables"], "tables", settings.tables);
  read_descriptions(reader, root["columns"], "columns", settings.columns);
  read_descriptions(reader, root["forms"], "forms", settings.forms);
  read_descriptions(reader, root["reports"], "reports", settings.reports);
  read_relations(reader, root["relations"], settings.relations);
  read_lint(reader, root["lint"], settings);
  return settings;
}

void check_settings_names(const Settings& settings,
                          const std::function<bool(NameKind, const std::string&)>& known) {
  Reader reader{settings.path};
  auto check = [&](const Located& name, NameKind kind) {
    if (!known(kind, name.text)) {
      // Indexed by the kind's value, so the order must be that of NameKind.
      const char* kinds[] = {"table", "column", "form", "report"};
      reader.fail(name.line,
                  std::string("no such ") + kinds[static_cast<int>(kind)] + ": " + name.text);
    }
  };
  // Pairs hold pointers, so the maps are not copied.
  for (const auto& [kind, descriptions] :
       {std::pair{NameKind::table, &settings.tables},
        std::pair{NameKind::column, &settings.columns}, std::pair{NameKind::form, &settings.forms},
        std::pair{NameKind::report, &settings.reports}}) {
    for (const auto& [name, description] : *descriptions) {
      check({name, description.line}, kind);
    }
  }
  for (const Relation& relation : settings.relations) {
    check(relation.from, NameKind::table);
    check(relation.to, NameKind::table);
    for (const Located& column : relation.columns) {
      check(column, NameKind::column);
    }
  }
}

// Marks for each kind which text ids are names of it, in one pass over the dictionary, so that
// each name of the settings then costs one text lookup and one bit.
void check_settings(const Settings& settings, const Dictionary& dictionary) {
  std::vector<bool> named[4];
  for (std::vector<bool>& kind : named) {
    // One bit for each text, so that an id can index it directly.
    kind.resize(text_count(dictionary.texts));
  }
  auto mark = [&](NameKind kind, TextId name) { named[static_cast<int>(kind)][name] = true; };
  for (const ColumnTable& entry : dictionary.tables) {
    mark(NameKind::table, entry.table);
  }
  for (const Column& column : dictionary.columns) {
    mark(NameKind::column, column.name);
  }
  for (const ColumnUse& use : dictionary.forms) {
    // An owner comes up once for each of its entries; marking it again changes nothing.
    mark(NameKind::form, use.owner);
  }
  for (const ColumnUse& use : dictionary.reports) {
    mark(NameKind::report, use.owner);
  }
  check_settings_names(settings, [&](NameKind kind, const std::string& name) {
    TextId id = find_text(dictionary.texts, name);
    // The test for no_text must come first, as that value is no index. A text that is found may
    // still be of another kind: a table's name is no column unless a column has it too.
    return id != no_text && named[static_cast<int>(kind)][id];
  });
}

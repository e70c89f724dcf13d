// kelvor-dict json: the whole dictionary as one JSON document for other tools, in the shape
// docs/kelvor-dict.schema.json describes: columns with every definition and where each is used,
// tables with their columns and keys, forms, reports, the expressions' uses and, when
// kelvor-dict.yml gives them, descriptions and relations.
#pragma once

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/settings.h"

struct TextWriter;

// Written as it is made, an object a line: the document is never held whole.
void write_json(const Dictionary& dictionary, const Settings& settings, TextWriter& out);

// Whether a document is well-formed for the reader it is made for, checked here without the
// reader itself: XML (the SVG that Graphviz makes of a diagram), JSON, and the Markdown that
// cmark-gfm renders. Each returns what is wrong, or an empty string.
#pragma once

#include <string>
#include <string_view>

// Well-formed UTF-8 with no character that XML 1.0 forbids (controls other than tab, line
// feed and carriage return; U+FFFE, U+FFFF).
std::string xml_text_fault(std::string_view text);

// XML: the text as above, every '&' a known entity or a character reference, every start tag
// closed in order, one root element, comments, processing instructions and the DOCTYPE passed
// over.
std::string xml_fault(std::string_view document);

// JSON (RFC 8259): one value, strings without raw control characters and with valid escapes.
std::string json_fault(std::string_view document);

// Markdown for a renderer that turns it into HTML: text as XML allows (no control character
// but the line feed), and every row of a pipe table with the cells of its heading row.
std::string markdown_fault(std::string_view document);

// Text as the web site needs it: escaped for HTML and for the search index's script, names as
// file names, and the order of the site's lists.
#include "kelvor_dict/html_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::string html(std::string_view text) {
  std::string out;
  add_html(out, text);
  return out;
}

std::string js(std::string_view text) {
  std::string out;
  add_js_string(out, text);
  return out;
}

std::string part(std::string_view name) {
  std::string out;
  add_file_part(out, name);
  return out;
}

TEST(HtmlText, MarkupAndControlsShowAsText) {
  struct Case {
    std::string text, html;
  };
  const Case cases[] = {
      {"CUSTID", "CUSTID"},
      {"<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;"},
      {"\"x\" 'y'", "&quot;x&quot; &#39;y&#39;"},
      {"</script>-->", "&lt;/script&gt;--&gt;"},
      {"a\x01\x1F\x7F"s + '\0', "a\xE2\x90\x81\xE2\x90\x9F\xE2\x90\xA1\xE2\x90\x80"},
      {"\xE2\x95\x94\xC3\xA9\\", "\xE2\x95\x94\xC3\xA9\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(html(c.text), c.html) << c.text;
  }
}

TEST(HtmlText, ScriptStringsStayStrings) {
  struct Case {
    std::string text, js;
  };
  const Case cases[] = {
      {"CUSTID", "\"CUSTID\""},
      {"</script><!--", "\"\\u003C/script\\u003E\\u003C!--\""},
      {"\"\\'&", "\"\\u0022\\u005C\\u0027\\u0026\""},
      {"\n\r\x01\x7F", "\"\\u000A\\u000D\\u0001\\u007F\""},
      {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x95\x94", "\"\\u2028\\u2029\xE2\x95\x94\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(js(c.text), c.js) << c.text;
  }
}

TEST(HtmlText, FileNamesNeverCollide) {
  EXPECT_EQ(part("CUST01"), "CUST01");
  EXPECT_EQ(part("cust"), "_63_75_73_74");
  EXPECT_EQ(part("A_B/../C"), "A_5FB_2F_2E_2E_2FC");
  EXPECT_EQ(part("\xC3\xA9 "), "_C3_A9_20");
  // Names that differ only in letter case, or whose parts could be read two ways, give parts
  // that differ even with letter case folded.
  const std::vector<std::string> names = {"CUST", "cust", "Cust", "_43UST", "C_55ST",
                                          "",     "_",    "__",   "_5F"};
  std::set<std::string> folded;
  for (const std::string& name : names) {
    std::string p = part(name);
    std::transform(p.begin(), p.end(), p.begin(), [](char c) { return std::tolower(c); });
    folded.insert(p);
  }
  EXPECT_EQ(folded.size(), names.size());
}

TEST(HtmlText, NamesSortWithCaseFoldedThenAsStored) {
  std::vector<std::string> names = {"b", "B", "a", "AB", "Ab", "ab", "A", "_X", "[Y", "\xC3\xA9"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return compare_folded(a, b) < 0; });
  // A-Z as a-z: '[' and '_', between the capitals and the small letters, come before both.
  const std::vector<std::string> sorted = {"[Y", "_X", "A", "a", "AB",
                                           "Ab", "ab", "B", "b", "\xC3\xA9"};
  EXPECT_EQ(names, sorted);
  EXPECT_EQ(compare_folded("ab", "ab"), 0);
}

TEST(HtmlText, ShownNamesAreTrimmed) {
  EXPECT_EQ(shown_name("  CUST  "), "CUST");
  EXPECT_EQ(shown_name("   "), "");
  EXPECT_EQ(shown_name("A B"), "A B");
}

}  // namespace

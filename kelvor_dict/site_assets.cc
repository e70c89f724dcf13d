// The search box's script reads the index that search-data.js and search/N.js define: scripts
// a page loads, not data it fetches, so that it works from file:// where a fetch is refused.
// Only the chunk of sorted names where the typed start falls is loaded, and answers are made
// with text nodes, never as markup.
#include "kelvor_dict/site_assets.h"

// Holds the browser side of the site as two string constants, a script and a style sheet. The
// script turns the letters typed into links to pages. Each keystroke runs show, which searches the
// chunks of names already in memory; if it lacks one, it asks for that chunk's script and returns,
// and that script calls kelvorSearchChunk, which stores the names and runs show again. The page
// must define window.kelvorSearchData before this script runs and hold a form.search with
// data-root, an input and an .answers element.
const std::string_view site_script = R"js("use strict";
(function () {
  var data = window.kelvorSearchData;
  var form = document.querySelector("form.search");
  if (!data || !form) {
    return;
  }
  var root = form.getAttribute("data-root");
  var input = form.querySelector("input");
  var answers = form.querySelector(".answers");
  var chunks = {};
  var asked = {};
  var most = 12;
  var kinds = ["table", "form", "report"];

  function fold(text) {
    return text.replace(/[A-Z]/g, function (c) { return c.toLowerCase(); });
  }

  // The name as a part of a file name or an id, as the pages are named: A-Z and 0-9 kept,
  // every other byte of its UTF-8 as _XX.
  function part(name) {
    var bytes = new TextEncoder().encode(name);
    var text = "";
    for (var i = 0; i < bytes.length; i++) {
      var b = bytes[i];
      if ((b >= 65 && b <= 90) || (b >= 48 && b <= 57)) {
        text += String.fromCharCode(b);
      } else {
        text += "_" + (b < 16 ? "0" : "") + b.toString(16).toUpperCase();
      }
    }
    return text;
  }

  function address(name, code) {
    if (code < 3) {
      return root + kinds[code] + "/" + part(name) + ".html";
    }
    return root + "columns/" + data.pages[code - 3] + ".html#c-" + part(name);
  }

  window.kelvorSearchChunk = function (number, entries) {
    var chunk = { names: [], folded: [], codes: [] };
    for (var i = 0; i < entries.length; i += 2) {
      chunk.names.push(entries[i]);
      chunk.folded.push(fold(entries[i]));
      chunk.codes.push(entries[i + 1]);
    }
    chunks[number] = chunk;
    show();
  };

  function load(number) {
    if (!asked[number]) {
      asked[number] = true;
      var script = document.createElement("script");
      script.src = root + "search/" + number + ".js";
      document.head.appendChild(script);
    }
  }

  // The last chunk whose first name is not after the start typed.
  function firstChunk(start) {
    var low = 0;
    var high = data.starts.length - 1;
    while (low < high) {
      var middle = (low + high + 1) >> 1;
      if (data.starts[middle] <= start) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    return low;
  }

  function lowerBound(list, start) {
    var low = 0;
    var high = list.length;
    while (low < high) {
      var middle = (low + high) >> 1;
      if (list[middle] < start) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  function show() {
    var start = fold(input.value.replace(/^ +/, ""));
    var found = [];
    if (start !== "" && data.starts.length > 0) {
      var first = firstChunk(start);
      for (var n = first; n < data.starts.length && found.length < most; n++) {
        if (n > first && data.starts[n].slice(0, start.length) !== start) {
          break;
        }
        var chunk = chunks[n];
        if (!chunk) {
          load(n);
          return;
        }
        var at = lowerBound(chunk.folded, start);
        while (at < chunk.names.length && found.length < most &&
               chunk.folded[at].slice(0, start.length) === start) {
          found.push([chunk.names[at], chunk.codes[at]]);
          at++;
        }
        if (at < chunk.names.length) {
          break;
        }
      }
    }
    while (answers.firstChild) {
      answers.removeChild(answers.firstChild);
    }
    var list = document.createElement("ol");
    found.forEach(function (entry) {
      var item = document.createElement("li");
      var link = document.createElement("a");
      link.href = address(entry[0], entry[1]);
      link.textContent = entry[0].trim();
      item.appendChild(link);
      item.appendChild(document.createTextNode(" " + (entry[1] < 3 ? kinds[entry[1]] : "column")));
      list.appendChild(item);
    });
    if (found.length > 0) {
      answers.appendChild(list);
    } else if (start !== "") {
      var nothing = document.createElement("p");
      nothing.textContent = "No name starts so.";
      answers.appendChild(nothing);
    }
  }

  form.hidden = false;
  input.addEventListener("input", show);
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    var first = answers.querySelector("a");
    if (first) {
      window.location.href = first.href;
    }
  });
})();
)js";

// Some rules here lean on what the script does. The .answers list is laid over the page, placed
// against form.search, so the content below does not move while the user types. It vanishes
// through :empty, which holds only while the element has no child at all, not even white space;
// show removes every child and adds none for an empty input. The tr:target rules colour the row
// that the address's fragment names, and name th and td too because a cell's own background would
// cover the row's. In code, pre-wrap keeps runs of spaces yet lets long lines wrap.
const std::string_view site_style = R"css(body {
  font-family: sans-serif;
  margin: 0;
  color: #1b1b1b;
  background: #fff;
}
header {
  display: flex;
  flex-wrap: wrap;
  gap: 1em;
  align-items: flex-start;
  padding: 0.5em 1em;
  background: #eef2f6;
  border-bottom: 1px solid #c8d0d8;
}
header .home {
  font-weight: bold;
  padding-top: 0.3em;
}
form.search {
  position: relative;
}
form.search input {
  width: 24em;
  padding: 0.3em;
}
.answers {
  position: absolute;
  z-index: 1;
  margin: 0;
  padding: 0 0.5em;
  background: #fff;
  border: 1px solid #c8d0d8;
  min-width: 22em;
}
.answers:empty {
  display: none;
}
main {
  padding: 0 1em 2em;
}
table {
  border-collapse: collapse;
  margin: 0.5em 0;
}
th, td {
  border: 1px solid #d4d9de;
  padding: 0.2em 0.5em;
  text-align: left;
  vertical-align: top;
}
thead th {
  background: #f3f5f7;
}
tr:target, tr:target th, tr:target td {
  background: #fff6c8;
}
code {
  white-space: pre-wrap;
}
ul.names, ul.pages {
  columns: 16em;
}
.count, .description {
  color: #555;
}
figure.diagram {
  margin: 1em 0;
}
)css";

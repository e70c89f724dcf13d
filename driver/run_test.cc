// Tests of the whole run: the file set, the screens, and runs split among threads against runs done
// in order.
#include "driver/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/screen_plan.h"
#include "console/terminal.h"
#include "driver/screens.h"
#include "testing/box_text.h"
#include "testing/scoped_calls.h"
#include "testing/scratch_dir.h"
#include "testing/state_readers.h"

namespace {

// The screen as 25 rows of text with box-drawing characters, trailing blanks left out.
std::vector<std::string> screen_of(const Console& console) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) {
    std::string text(console_row(console, row));
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

std::vector<std::string> screen(std::vector<std::string> rows) {
  for (std::string& row : rows) {
    row = cp437(row);
  }
  rows.resize(25);
  return rows;
}

void copy_sample() {
  std::filesystem::path examples = std::filesystem::path(source_dir()) / "examples";
  for (const char* name : {"columns.dat", "forms.sel", "reports.sel"}) {
    std::filesystem::copy_file(examples / name, name);
  }
}

TEST(Screens, Frame) {
  Console console;
  console_print(console, "left from before");
  draw_frame(console, "columns.dat", "a-name-of-twenty-ch", "T");
  EXPECT_EQ(screen_of(console),
            screen({
                "",
                " ══════════════════════════════════════════════════════════════════════════════",
                " COLUMN     TYPE      LENGTH       TABLES        KEY",
                "                               ┌──────────────┐",
                "",
                "",
                "",
                "",
                "                                                             FILES",
                "                                                   ┌─────────────────────────┐",
                "                                                   │ INPUT: columns.dat      │",
                "                                                   │COLUMN: a-name-of-twenty-│h",
                "                                                   │ TABLE: T                │",
                "                                                   │  FORM:                  │",
                "                                                   │REPORT:                  │",
                "                                                   └─────────────────────────┘",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                " ──────────────────────────────────────────────────────────────────────────────",
                "                              KELVOR by Vallakin",
            }));
  EXPECT_EQ(console.screen_clears, 1u);
}

TEST(Screens, NameLongerThanARowWrapsToTheNextRow) {
  Console console;
  draw_frame(console, std::string(30, 'i'), "c", "t");
  EXPECT_EQ(screen_of(console)[10],
            cp437("                                                   │ INPUT: "
                  "iiiiiiiiiiiiiiiii│ii"));
  EXPECT_EQ(
      screen_of(console)[11],
      cp437("iiiiiiiiii                                         │COLUMN: c                │"));
}

// The closing screen in the bytes the console holds for it.
std::vector<std::string> closing_screen() {
  std::vector<std::string> rows =
      text_rows(read_file(source_dir() + "/" + std::string(closing_screen_file)));
  for (std::string& row : rows) {
    row = cp437(row);
  }
  return rows;
}

TEST(Screens, ClosingScreen) {
  Console console;
  draw_frame(console, "a", "b", "c");
  draw_closing_screen(console);
  EXPECT_EQ(screen_of(console), closing_screen());
  EXPECT_EQ(console.cursor_column, 61);
  EXPECT_EQ(console.cursor_row, 19);
}

TEST(Run, SampleScreenAsTheClosingScreenStarts) {
  ScratchDir dir;
  copy_sample();
  Console console;
  std::string diagnostics;
  EXPECT_EQ(run_until_closing_screen("kelvor", {}, console, diagnostics), exit_success);
  EXPECT_EQ(diagnostics, "");
  EXPECT_EQ(screen_of(console),
            screen({
                " PAYROLL  .TODAY",
                " ══════════════════════════════════════════════════════════════════════════════",
                "",
                "                               ┌──────────────┐",
                "                               │  BONUS       │",
                "                               └──────────────┘",
                "",
                "",
                "                                                             FILES",
                "                                                   ┌─────────────────────────┐",
                "                                                   │ INPUT: columns.dat  70  │",
                "                                                   │COLUMN: kelvor1.dat  40  │",
                "                                                   │ TABLE: kelvor2.dat  64  │",
                "                                                   │  FORM: forms.lod    29  │",
                "                                                   │REPORT: reports.lod  28  │",
                "                                                   └─────────────────────────┘",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                " ──────────────────────────────────────────────────────────────────────────────",
                "                              KELVOR by Vallakin",
            }));
  // The table box's tables were drawn in high intensity, everything after in low.
  EXPECT_EQ(console.attribute, 0x07);
  EXPECT_EQ(console.left, 1);
  EXPECT_EQ(console.bottom, 25);
}

// Listings with every kind of line, some control codes and some odd lengths.
void write_mixed_listings(unsigned seed, int lines) {
  std::mt19937 random(seed);
  auto pick = [&](std::initializer_list<const char*> texts) {
    return std::string(texts.begin()[random() % texts.size()]);
  };
  auto field = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  std::string columns, forms;
  for (int i = 0; i < lines; ++i) {
    std::string name = field(pick({"CUSTID", "custid", "QTY", "PRICE", "A_B", "Z\b\b9", "B\aEL"}) +
                                 std::to_string(random() % 5),
                             8);
    switch (random() % 6) {
      case 0:
      case 1: {
        std::string line = "     " + name + " " + field("TEXT", 8) + " " + field("  8", 3) +
                           std::string(12, ' ') + field(pick({"T1", "t1", "T2", "ORDERS"}), 8) +
                           "  " + pick({"K", "U", " "});
        if (random() % 3 == 0) {
          line = field(line, 55) + pick({"(A+B)", "(QTY*PRICE+SHIPPING-DISC)", "x\a", "y\bz"});
        }
        columns += line.substr(0, random() % 7 == 0 ? random() % line.size() : line.size());
        break;
      }
      case 2:
        columns += std::string(38, ' ') + field(pick({"T3", "T1", "CUSTOMER"}), 8) + "  K";
        break;
      case 3:
        columns += std::string(53, ' ') + pick({"MORE)", "+ 1", std::string(40, 'w').c_str()});
        break;
      case 4:
        columns += "     " + std::string(random() % 70, ' ') + pick({"", "x", "\a"});
        break;
      default:
        columns += pick({"", "     Name", "junk"});
    }
    columns += random() % 9 == 0 ? "" : "\r\n";
    forms += " " + field(pick({"F1", "F2"}), 8) + " " +
             (random() % 2 ? name : name.substr(0, random() % 12) + pick({"", "\a", "\b"})) + "\n";
  }
  write_file("columns.dat", columns);
  write_file("forms.sel", forms);
  write_file("reports.sel", forms.substr(forms.size() / 2));
}

// The screen and the load files as a run leaves them.
struct FinalScreen {
  std::array<std::uint8_t, screen_width * screen_height> glyphs, attributes;
  std::uint64_t bells;
  std::array<std::string, 4> load_files;
  bool operator==(const FinalScreen&) const = default;
};

std::array<std::string, 4> load_files() {
  std::array<std::string, 4> files;
  const char* names[] = {"kelvor1.dat", "kelvor2.dat", "forms.lod", "reports.lod"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::filesystem::exists(names[i])) {
      files[i] = read_file(names[i]);
      std::filesystem::remove(names[i]);
    }
  }
  return files;
}

std::int64_t fake_clock_ns = 0;
std::int64_t fake_now() {
  return fake_clock_ns += 7'000'000;
}

// Runs with the default file names, drawing every change (0), drawing when a terminal whose
// clock `now` gives frames falls due (1), or only at the end (2).
void run_drawing(Console& console, int drawing, std::int64_t (*now)(),
                 const PassSettings& settings) {
  console.show_every_change = drawing == 0;
  TerminalCalls calls = terminal_calls;
  if (drawing == 1) {
    calls.now_ns = now;
  }
  ScopedTerminalCalls in_place(calls);
  Terminal* terminal = nullptr;
  if (drawing == 1) {
    terminal = terminal_attach(::open("/dev/null", O_WRONLY | O_CLOEXEC), false);
    // A test's own look at each screen shown comes after the terminal's.
    std::function<void(const Console&)> look = std::move(console.show);
    terminal_connect(console, terminal);
    if (look) {
      console.show = [terminal, look](const Console& shown) {
        terminal_draw(*terminal, shown);
        look(shown);
      };
    }
  }
  std::string diagnostics;
  run_until_closing_screen("kelvor", {}, console, diagnostics, settings);
  if (terminal != nullptr) {
    terminal_close(terminal, console);
  }
}

FinalScreen run_sample_with(int drawing, std::uint8_t start_attribute,
                            const PassSettings& settings = {}) {
  Console console;
  console.attribute = start_attribute;
  // A terminal whose frames fall due now and then, to draw what is due in between.
  run_drawing(console, drawing, fake_now, settings);
  return {console.glyphs, console.attributes, console.bells, load_files()};
}

// A listing from a FIFO whose writer pauses after more than a block's worth, in a run that
// splits large blocks among threads: the screen shows everything read while the run waits,
// as for small blocks, for such a listing is read by the run itself.
TEST(Run, ListingThatKeepsItWaitingIsShownWhateverTheBlocks) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo("columns.dat", 0600), 0);
  int writer = ::open("columns.dat", O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // Within what a FIFO holds before the run reads from it.
  const int lines = 1000;
  std::string listing;
  for (int number = 1; number <= lines; ++number) {
    char line[64];
    std::snprintf(line, sizeof line, "     C%05d   TEXT       8            T1        K\n", number);
    listing += line;
  }
  ASSERT_EQ(write(writer, listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
  std::atomic<bool> closed{false}, shown_while_waiting{false};
  Console console;
  console.show = [&](const Console& shown) {
    if (!closed && console_row(shown, input_row).substr(count_column - 1, 4) == "1000") {
      shown_while_waiting = true;
    }
  };
  // The writer goes once the screen has shown every line, or after a while without.
  std::thread writing([&] {
    for (int waited = 0; waited < 3000 && !shown_while_waiting; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    closed = true;
    ::close(writer);
  });
  PassSettings split;
  split.threads = 3;
  split.block_sizes.block = 8000;
  split.block_sizes.first = 64;
  split.block_sizes.split_from = 100;
  std::string diagnostics;
  EXPECT_EQ(run_until_closing_screen("kelvor", {}, console, diagnostics, split), exit_success);
  writing.join();
  EXPECT_TRUE(shown_while_waiting) << "the screen was not shown while the run waited";
  std::string columns = read_file("kelvor1.dat");
  EXPECT_EQ(std::count(columns.begin(), columns.end(), '\n'), lines);
}

TEST(Run, ScreenIsTheSameWhetherEveryChangeIsDrawnOrOnlyWhatIsDue) {
  // Many short listings, so that many passes end just after a line that matters.
  for (unsigned seed = 0; seed < 150; ++seed) {
    ScratchDir dir;
    if (seed == 0) {
      copy_sample();
    } else {
      write_mixed_listings(seed, seed < 10 ? 400 : 30);
    }
    // The screen as each pass leaves it: after both usage passes, after the form pass alone,
    // after the column pass alone.
    for (const char* listing : {"", "reports.sel", "forms.sel"}) {
      std::filesystem::remove(listing);
      for (std::uint8_t attribute : {std::uint8_t{0x07}, std::uint8_t{0x1F}}) {
        FinalScreen every_change = run_sample_with(0, attribute);
        EXPECT_EQ(run_sample_with(1, attribute), every_change) << "seed " << seed << listing;
        EXPECT_EQ(run_sample_with(2, attribute), every_change) << "seed " << seed << listing;
      }
    }
  }
}

// Listings of many columns, most of their lines without control codes, with the lines that
// make cutting them into parts hard: repeated names, lines of several pieces, carriage
// returns inside lines, lines that are not accepted, and now and then a bell or a backspace.
void write_listings_to_split(unsigned seed, int columns, bool control_codes = true) {
  std::mt19937 random(seed);
  auto chance = [&](unsigned one_in) { return random() % one_in == 0; };
  auto field = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  auto line_end = [&] { return chance(5) ? "\n" : chance(30) ? "" : "\r\n"; };
  const char* names[] = {"CUSTID", "custid", "QTY", "PRICE", "A_B", "ZIP", "\x01\x82NAME"};
  std::string columns_text = chance(2) ? "     Name     Type     Len\r\n" : "";
  std::string forms;
  for (int i = 0; i < columns; ++i) {
    std::string name = field(std::string(names[random() % 7]) + std::to_string(random() % 4), 8);
    if (control_codes && chance(40)) {
      name[random() % 8] = chance(2) ? '\a' : '\b';
    }
    std::string first = "     " + name + " " + field("TEXT", 8) + " " + field("  8", 3) +
                        std::string(12, ' ') + field(chance(3) ? "" : "ORDERS", 8) + "  " +
                        (chance(2) ? "K" : " ");
    if (chance(4)) {
      first = field(first, 55) + std::string(random() % 40, 'x') + (chance(3) ? "+" : "");
    }
    if (chance(25)) {
      first.insert(random() % first.size(), "\r");
    }
    columns_text += first.substr(0, chance(15) ? random() % first.size() : first.size());
    columns_text += line_end();
    for (unsigned extra = random() % 4; extra > 0; --extra) {
      switch (random() % 5) {
        case 0:
        case 1:
          columns_text += std::string(38, ' ') + field(chance(2) ? "T3" : "CUSTOMER", 8) + "  U";
          break;
        case 2:
          columns_text += std::string(53, ' ') + std::string(random() % 60, 'w');
          break;
        case 3:
          columns_text += "     " + name + std::string(random() % 50, ' ') + "T9";
          break;
        default:
          columns_text += chance(2) ? "junk" : "";
      }
      columns_text += line_end();
    }
    forms += " " + field(chance(2) ? "F1" : "F2", 8) + " " +
             (chance(8) ? name.substr(0, random() % 9) : name) + line_end();
  }
  forms += " F3        x\n";
  // A listing may end in carriage returns that no line feed follows.
  write_file("columns.dat", columns_text + (chance(3) ? "\r" : ""));
  write_file("forms.sel", forms + (chance(2) ? "\r\r" : ""));
  write_file("reports.sel", forms.substr(forms.size() / 3));
}

TEST(Run, ListingsSplitAmongThreadsGiveWhatPieceByPieceGives) {
  for (unsigned seed = 0; seed < 60; ++seed) {
    ScratchDir dir;
    write_listings_to_split(seed, seed < 20 ? 40 : 600);
    PassSettings split;
    split.threads = 1 + seed % 4;
    split.block_sizes.block = 100 + seed * 97 % 4000;
    split.block_sizes.first = 1 + seed * 31 % 200;
    split.block_sizes.split_from = seed % 3 == 0 ? 0 : 150;
    for (const char* listing : {"", "reports.sel", "forms.sel"}) {
      std::filesystem::remove(listing);
      FinalScreen every_change = run_sample_with(0, 0x07);
      EXPECT_EQ(run_sample_with(1, 0x07, split), every_change) << "seed " << seed << listing;
      EXPECT_EQ(run_sample_with(2, 0x07, split), every_change) << "seed " << seed << listing;
    }
  }
}

// A 64-bit digest of what the screen shows.
std::uint64_t digest(const Console& console) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const auto* plane : {&console.glyphs, &console.attributes}) {
    for (std::uint8_t byte : *plane) {
      hash = (hash ^ byte) * 1099511628211ULL;
    }
  }
  return hash;
}

// The screens a run shows, one digest each, a screen shown twice in a row kept once.
std::vector<std::uint64_t> screens_shown(int drawing, const PassSettings& settings = {}) {
  std::vector<std::uint64_t> screens;
  Console console;
  console.show = [&](const Console& shown) {
    std::uint64_t screen = digest(shown);
    if (screens.empty() || screens.back() != screen) {
      screens.push_back(screen);
    }
  };
  // A clock that runs fast, so that a frame is due whenever the run asks.
  run_drawing(
      console, drawing, [] { return fake_clock_ns += 40'000'000; }, settings);
  load_files();
  return screens;
}

// Every frame that the split passes draw is a screen that the piece-by-piece passes show at
// some moment, and they come in the same order.
TEST(Run, FramesOfSplitListingsAreScreensOfThePieceByPieceRun) {
  for (unsigned seed = 0; seed < 20; ++seed) {
    ScratchDir dir;
    write_listings_to_split(seed, 300);
    PassSettings split;
    split.threads = 1 + seed % 3;
    split.block_sizes.block = 300 + seed * 211 % 3000;
    split.block_sizes.first = 1 + seed * 37 % 300;
    split.block_sizes.split_from = 0;
    std::vector<std::uint64_t> every = screens_shown(0);
    std::vector<std::uint64_t> frames = screens_shown(1, split);
    ASSERT_GT(frames.size(), 3u) << "seed " << seed;
    std::size_t at = 0;
    for (std::size_t frame = 0; frame < frames.size(); ++frame) {
      while (at < every.size() && every[at] != frames[frame]) {
        ++at;
      }
      ASSERT_LT(at, every.size()) << "seed " << seed << ": frame " << frame << " of "
                                  << frames.size() << " is no screen of the piece-by-piece run";
    }
  }
}

// The same with the blocks of a real run: a listing of a few megabytes read in blocks of the
// usual sizes, growing from 64 KiB, the larger ones split. Without control codes, which would
// leave every one of its large parts to the run alone.
TEST(Run, LargeListingSplitAsUsualGivesWhatPieceByPieceGives) {
  ScratchDir dir;
  write_listings_to_split(2024, 40000, false);
  ASSERT_GT(std::filesystem::file_size("columns.dat"), 4u << 20);  // past the first blocks
  PassSettings usual;
  usual.threads = 3;
  FinalScreen every_change = run_sample_with(0, 0x07);
  EXPECT_EQ(run_sample_with(2, 0x07, usual), every_change);
}

TEST(Run, EmptyListingShowsNoCounters) {
  ScratchDir dir;
  write_file("in", "");
  Console console;
  std::string diagnostics;
  std::vector<std::string_view> arguments = {"in", "out1", "out2"};
  EXPECT_EQ(run_until_closing_screen("kelvor", arguments, console, diagnostics), exit_success);
  for (int row = 11; row <= 15; ++row) {
    EXPECT_EQ(console_row(console, row).substr(73, 4), "    ") << row;
  }
  EXPECT_EQ(read_file("out1"), "");
  EXPECT_EQ(read_file("out2"), "");
}

TEST(Run, FailuresDuringTheRunAreReported) {
  ScratchDir dir;
  copy_sample();
  std::filesystem::create_directory("forms.lod");
  struct Case {
    std::vector<std::string_view> arguments;
    std::string diagnostics;
  };
  const Case cases[] = {
      {{"columns.dat", "/dev/full", "t"},
       "./kelvor: /dev/full: No space left on device\n"
       "./kelvor: forms.lod: Is a directory\n"},
      {{"columns.dat", "c", "/dev/full"},
       "./kelvor: /dev/full: No space left on device\n"
       "./kelvor: forms.lod: Is a directory\n"},
  };
  for (const Case& c : cases) {
    Console console;
    std::string diagnostics;
    EXPECT_EQ(run_until_closing_screen("./kelvor", c.arguments, console, diagnostics),
              exit_file_failure);
    EXPECT_EQ(diagnostics, c.diagnostics);
    EXPECT_EQ(read_file("reports.lod").size(), 28u * 27u);  // the report pass still ran
  }
}

TEST(Run, FileSetThatDoesNotOpenDrawsNothing) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string_view> arguments;
    std::string diagnostics;
    int status;
  };
  const Case cases[] = {
      {{}, "kelvor: Default files not found.", exit_default_files_not_found},
      {{"missing", "b", "c"}, "      kelvor: Files not found: missing b c", exit_files_not_found},
  };
  for (const Case& c : cases) {
    Console console;
    std::string diagnostics;
    EXPECT_EQ(run_until_closing_screen("kelvor", c.arguments, console, diagnostics), c.status);
    EXPECT_EQ(diagnostics, c.diagnostics);
    EXPECT_EQ(console.screen_clears, 0u);
    EXPECT_EQ(screen_of(console), std::vector<std::string>(25));
  }
}

}  // namespace

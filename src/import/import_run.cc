// The command line of yund-import and one run of it, step after step.
#include "import/import_run.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "import/casts.h"
#include "import/films_writer.h"
#include "import/imdb_tables.h"
#include "import/import_stop.h"
#include "import/import_tables.h"
#include "import/output_files.h"
#include "import/pairs_table.h"
#include "import/tokens.h"

// Turns a command line into ImportOptions and carries out the import they describe. parse_options
// settles which source, inputs and outputs are wanted and hands bad combinations to stop_import,
// so the later steps index the inputs without checking them again. run_import then clears the
// shared tables, lets import_imdb or import_pairs fill them, build the casts and assign the
// tokens, and writes the outputs from those tables. The import functions return header lines with
// their counts, which go at the top of the films file. Outputs are put in place together by
// finish_outputs, and messages about unmatched names come after that.
const char* const USAGE =
    "Usage: yund-import imdb [OPTION]... DIR -o FILMS\n"
    "       yund-import imdb [OPTION]... BASICS PRINCIPALS NAMES -o FILMS\n"
    "       yund-import pairs [OPTION]... TABLE -o FILMS\n"
    "Writes a films file for yund from IMDb's tables (title.basics, title.principals and\n"
    "name.basics, gzipped or not) or from a table of film TAB performer pairs.\n"
    "  -o, --output FILMS  the films file to write\n"
    "  --stars STARS       also write a stars file: the people named by --ask, or everyone\n"
    "  --ask NAME          a person for the stars file, by name, token or key (repeatable)\n"
    "  --names TABLE       also write the names table: every token and whom it stands for\n"
    "  --who NAME          show the names-table rows of every film and person so named\n"
    "  --kinds LIST        imdb: title types to keep, comma-separated (default: movie)\n"
    "  --adult             imdb: keep adult titles too\n"
    "  --header            pairs: the table's first line is a header\n"
    "  -h, --help          show this text\n";

namespace {

// Empty parts are dropped: "movie,,short" gives two kinds, and "," gives none, which parse_options
// refuses. After a trailing comma `start` equals the length of the list, which substr still
// accepts, giving an empty part.
std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// Zero takes the plural, as in "0 rows".
std::string with_count(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Reads IMDb's three tables; the header lines that tell what they gave.
std::vector<std::string> import_imdb(const ImportOptions& options, TokenCounts& tokens) {
  // parse_options lets only one or three inputs through for this source, so with more than one the
  // second and third exist.
  const ImdbPaths paths = options.inputs.size() == 1
                              ? imdb_paths_in(options.inputs[0])
                              : ImdbPaths{options.inputs[0], options.inputs[1], options.inputs[2]};
  ImdbCounts counts{};
  // The order matters: principals are matched against the film keys that the titles leave behind,
  // and names are given only to people whom the principals added. Read earlier, either table would
  // find nothing to match and its rows would be passed over.
  read_title_basics(paths.basics, options.kinds, options.adult, counts);
  read_title_principals(paths.principals, counts);
  read_name_basics(paths.names, counts);
  // credits_kept was counted before repeats were dropped, so the header below subtracts them: 10
  // credits with 2 repeats are 8 cast entries.
  const uint64_t repeats = build_casts();
  tokens = assign_tokens(Suffix::KEY);
  std::string kinds;
  for (const std::string& kind : options.kinds) kinds += (kinds.empty() ? "" : ", ") + kind;
  const uint64_t people = person_table.size();
  // The title counts add up to the rows: 100 rows may be 60 kept, 5 adult and 35 of other kinds.
  // With `adult` set the reader leaves adult_titles at zero, so the sentence says instead that
  // adult titles are among those kept.
  return {
      "Films file written by yund-import from IMDb's tables.",
      "title.basics: " + paths.basics + ": " + with_count(counts.title_rows, "row", "rows") + "; " +
          with_count(title_table.size(), "title", "titles") + " kept (titleType " + kinds + "), " +
          (options.adult ? "adult titles among them; " + with_count(counts.other_kinds, "title", "titles")
                         : with_count(counts.adult_titles, "adult title", "adult titles") + " and " +
                               std::to_string(counts.other_kinds)) +
          " of other kinds left out.",
      "title.principals: " + paths.principals + ": " + with_count(counts.principal_rows, "row", "rows") + "; " +
          with_count(counts.credits_kept - repeats, "cast entry", "cast entries") + " kept (actor, actress, self), " +
          std::to_string(counts.other_categories) + " of other categories, " + std::to_string(counts.titles_not_kept) +
          " of titles not kept and " + with_count(repeats, "repeat", "repeats") + " left out.",
      "name.basics: " + paths.names + ": " + with_count(counts.name_rows, "row", "rows") + "; " +
          std::to_string(counts.people_named) + " of the " + with_count(people, "person", "people") +
          " credited found; those not found have their id as their token.",
  };
}

// Reads a table of pairs; the header lines that tell what it gave.
std::vector<std::string> import_pairs(const ImportOptions& options, TokenCounts& tokens) {
  PairsCounts counts{};
  read_pairs(options.inputs[0], options.header, counts);
  const uint64_t repeats = build_casts();
  // The suffix chosen here has to agree with the wording in run_import, which says "a number" for
  // pairs and "their id" for IMDb.
  tokens = assign_tokens(Suffix::ORDINAL);
  return {
      "Films file written by yund-import from a table of pairs.",
      "pairs: " + options.inputs[0] + ": " + with_count(counts.rows, "row", "rows") +
          (options.header ? " after its header line" : "") + "; " +
          with_count(counts.rows - repeats, "cast entry", "cast entries") + " kept, " +
          with_count(repeats, "repeat", "repeats") + " and " +
          with_count(counts.empty_lines, "empty line", "empty lines") + " left out.",
  };
}

// Two outputs that name one file would share their temporary and their kept
// older file, and one would be lost: refused before anything is read.
void refuse_shared_outputs(const ImportOptions& options) {
  // `path` refers to the string inside `options` and is not a copy, so an Output must not outlive
  // the options.
  struct Output {
    const char* option;
    const std::string& path;
  };
  const Output outputs[] = {
      {"-o", options.films_path}, {"--stars", options.stars_path}, {"--names", options.names_path}};
  // Starting `second` after `first` compares each pair once, -o with --stars, -o with --names and
  // --stars with --names, and no output with itself.
  for (size_t first = 0; first < std::size(outputs); ++first) {
    for (size_t second = first + 1; second < std::size(outputs); ++second) {
      const Output& a = outputs[first];
      const Output& b = outputs[second];
      // An empty path means that output was not asked for, so it can't clash with another.
      if (a.path.empty() || b.path.empty() || !same_output_file(a.path, b.path)) continue;
      stop_import("%s %s and %s %s name the same file: each output needs a file of its own", a.option, a.path.c_str(),
                  b.option, b.path.c_str());
    }
  }
}

}  // namespace

// Reading starts at arguments[0], so the caller passes the words after the program's name;
// otherwise that name would be taken as the source.
void parse_options(int count, char** arguments, ImportOptions& options) {
  options = ImportOptions{};
  bool options_ended = false;
  bool kinds_given = false;
  std::vector<std::string> operands;
  for (int i = 0; i < count; ++i) {
    const std::string word = arguments[i];
    // A lone "-" and an empty word are shorter than two characters and so count as operands. After
    // "--" every word does, which lets a path begin with a dash.
    if (options_ended || word.size() < 2 || word[0] != '-') {
      operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    std::string name = word;
    std::string value;
    bool has_value = false;
    const size_t equals = word.find('=');
    // Only long options are split, at their first "=": "--ask=a=b" asks for "a=b". "-o=x" stays
    // whole and ends up as an unknown option.
    if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
      has_value = true;
    }
    // Without an inline value the next word is taken, even one that begins with a dash. `i` is
    // captured by reference, so the loop then moves past that word and doesn't read it as an
    // option.
    auto take_value = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= count) stop_import("%s needs a value (yund-import --help lists the options)", name.c_str());
      return arguments[++i];
    };
    if (name == "-h" || name == "--help") {
      options.help = true;
    } else if (name == "-o" || name == "--output") {
      options.films_path = take_value();
    } else if (name == "--stars") {
      options.stars_path = take_value();
    } else if (name == "--names") {
      options.names_path = take_value();
    } else if (name == "--ask") {
      options.asked.push_back(take_value());
    } else if (name == "--who") {
      options.who.push_back(take_value());
    } else if (name == "--kinds") {
      // A later --kinds replaces an earlier one, whereas --ask and --who collect. kinds_given
      // tells a list that came out empty from an option that was not given.
      options.kinds = split_list(take_value());
      kinds_given = true;
    } else if (name == "--adult" && !has_value) {
      // A switch takes no value: "--adult=1" fails the has_value test and reaches the
      // unknown-option branch, which shows the whole word.
      options.adult = true;
    } else if (name == "--header" && !has_value) {
      options.header = true;
    } else {
      stop_import("unknown option %s (yund-import --help lists the options)", word.c_str());
    }
  }
  // Help returns before the checks below, so it works without a source or an output. The options
  // may then be incomplete, and the caller must look at `help` before starting an import.
  if (options.help) return;
  if (operands.empty()) stop_import("no source: imdb or pairs (yund-import --help tells how)");
  options.source = operands[0];
  options.inputs.assign(operands.begin() + 1, operands.end());
  const size_t inputs = options.inputs.size();
  if (options.source == "imdb") {
    if (inputs != 1 && inputs != 3) {
      stop_import("imdb takes a folder or the three tables, not %llu operands",
                  static_cast<unsigned long long>(inputs));
    }
    if (options.header) stop_import("--header is for a table of pairs; IMDb's tables always have one");
    if (kinds_given && options.kinds.empty()) stop_import("--kinds names no title type");
    // The default is set only here, so for pairs `kinds` stays empty.
    if (!kinds_given) options.kinds = {"movie"};
  } else if (options.source == "pairs") {
    if (inputs != 1) stop_import("pairs takes one table, not %llu operands", static_cast<unsigned long long>(inputs));
    if (kinds_given || options.adult) stop_import("--kinds and --adult are for IMDb's tables");
  } else {
    stop_import("unknown source %s: imdb or pairs", options.source.c_str());
  }
  if (options.films_path.empty()) stop_import("no films file to write: give it with -o FILMS");
  // run_import writes stars only when there is a stars path, so without one the names asked for
  // would be silently ignored.
  if (!options.asked.empty() && options.stars_path.empty()) {
    stop_import("--ask names people for a stars file: give it with --stars STARS");
  }
}

void run_import(const ImportOptions& options) {
  refuse_shared_outputs(options);
  // The tables are shared by the whole program and the readers append to them, so rows left from
  // an earlier run would mix with the new ones.
  reset_import_tables();
  TokenCounts tokens{};
  std::vector<std::string> header =
      options.source == "imdb" ? import_imdb(options, tokens) : import_pairs(options, tokens);
  const char* told_by = options.source == "imdb" ? "their id" : "a number";
  // This line comes last because it needs the final table sizes and the token counts, which the
  // import functions fill in through `tokens`.
  header.push_back(with_count(title_table.size(), "film", "films") + ", " + std::to_string(tokens.films_told_apart) +
                   " told apart from another of the same name by " + told_by + "; " +
                   with_count(person_table.size(), "star", "stars") + ", " + std::to_string(tokens.people_told_apart) +
                   " told apart by " + told_by + ".");
  // The writers only begin their files. All of them must have run before finish_outputs, which
  // puts them in place.
  write_films_file(options.films_path, header);
  std::vector<std::string> unknown;
  if (!options.stars_path.empty()) unknown = write_stars_file(options.stars_path, options.asked);
  if (!options.names_path.empty()) write_names_table(options.names_path);
  finish_outputs();
  // An asked name that matches nobody is a warning and doesn't undo the import: the files are
  // already in place.
  for (const std::string& name : unknown) {
    std::fprintf(stderr, "yund-import: --ask %s: nobody of that name, token or key; not in %s\n", name.c_str(),
                 options.stars_path.c_str());
  }
  // Rows go to stdout and misses to stderr, so the rows can be piped on by themselves. The tables
  // are still filled at this point, so these lookups need no file.
  for (const std::string& name : options.who) {
    if (!write_matches(stdout, name)) {
      std::fprintf(stderr, "yund-import: --who %s: no film or person of that name, token or key\n", name.c_str());
    }
  }
}

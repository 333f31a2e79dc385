// Writes a data set shaped like IMDb's non-commercial tables, gzipped as they
// are published, for timing yund-import: title.basics.tsv.gz,
// title.principals.tsv.gz and name.basics.tsv.gz in FOLDER. The same row
// count always gives the same bytes.
//
//   make_imdb FOLDER [PRINCIPAL_ROWS]     (default 4000000)
//
// Shape: a title for every four principal rows or so, of IMDb's kinds in
// about its proportions (many episodes, fewer movies), 2 % adult, a few with
// no year; one to seven principals per title, most of them actors,
// actresses and self, the rest directors, writers and the like; a person for
// every six principal rows, a few of them credited again and again, and
// names drawn from a small stock, so that many people share one. Prints one
// line with the counts written, e.g. "titles=1000000 principals=4000000 names=666666".
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

uint64_t rng_state = 0x5EED5EED12345678u;

// splitmix64: a fixed sequence from a fixed seed.
uint64_t next_random() {
  uint64_t z = (rng_state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

uint64_t below(uint64_t bound) { return next_random() % bound; }

const char* const TITLE_WORDS[] = {"The", "Night", "Big", "Sleep", "Return", "of", "Silent", "River", "Last", "Summer",
                                   "City", "Lights", "Blue", "Iron", "Garden", "Storm", "Heart", "Lost", "Glass",
                                   "Road", "King", "Shadow", "Winter", "Song", "Empire", "Secret", "Star", "Dark",
                                   "Golden", "Ghost", "Fire", "Ocean", "Paper", "Moon", "Wild", "House"};
const char* const FIRST_NAMES[] = {"John", "Mary", "James", "Anna", "Robert", "Linda", "Michael", "Maria", "David",
                                   "Sarah", "Kevin", "Laura", "Thomas", "Emma", "Daniel", "Olga", "Paul", "Julia",
                                   "Mark", "Sofia", "Peter", "Ingrid", "George", "Akiko", "Juan", "Fatima", "Lars",
                                   "Chen", "Pierre", "Zoë", "Søren", "Ana", "Ivan", "Grace", "Omar", "Elena"};
const char* const LAST_NAMES[] = {"Smith", "Bacon", "Garcia", "Müller", "Rossi", "Kim", "Nielsen", "Dubois", "Silva",
                                  "Ivanova", "Tanaka", "Brown", "Novak", "Jones", "Khan", "Larsen", "Moreau", "Costa",
                                  "Popov", "Sato", "Taylor", "Horvat", "Wilson", "Ali", "Berg", "Lefevre", "Santos",
                                  "Petrov", "Suzuki", "Clark", "Kovač", "Evans", "Haddad", "Lund", "Roux", "Pereira",
                                  "Volkov", "Ito", "Walker", "Wright", "Young", "Hall", "Allen", "King", "Scott"};

template <size_t N>
const char* pick(const char* const (&words)[N]) {
  return words[below(N)];
}

struct Kind {
  const char* name;
  int weight;  // share in a thousand
};
const Kind KINDS[] = {{"tvEpisode", 560}, {"movie", 180}, {"short", 100}, {"tvSeries", 30}, {"tvMovie", 50},
                      {"video", 50},      {"videoGame", 10}, {"tvSpecial", 20}};
const Kind CATEGORIES[] = {{"actor", 330}, {"actress", 250}, {"self", 120}, {"director", 100}, {"writer", 90},
                           {"producer", 50}, {"composer", 30}, {"cinematographer", 30}};

template <size_t N>
const char* weighted(const Kind (&kinds)[N]) {
  int roll = static_cast<int>(below(1000));
  for (const Kind& kind : kinds) {
    if (roll < kind.weight) return kind.name;
    roll -= kind.weight;
  }
  return kinds[0].name;
}

gzFile open_output(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "wb6");
  if (file == nullptr) {
    std::fprintf(stderr, "make_imdb: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  gzbuffer(file, 1 << 20);
  return file;
}

void close_output(gzFile file, const std::string& path) {
  if (gzclose(file) != Z_OK) {
    std::fprintf(stderr, "make_imdb: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// A person for a credit: a few people are in a great many titles, most in few.
uint64_t credited_person(uint64_t people) {
  const double share = static_cast<double>(below(1u << 30)) / static_cast<double>(1u << 30);
  return static_cast<uint64_t>(share * share * share * static_cast<double>(people));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "Usage: make_imdb FOLDER [PRINCIPAL_ROWS]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const uint64_t principal_rows = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4000000;
  const uint64_t people = principal_rows / 6 + 1;

  const std::string basics_path = folder + "/title.basics.tsv.gz";
  const std::string principals_path = folder + "/title.principals.tsv.gz";
  const std::string names_path = folder + "/name.basics.tsv.gz";
  gzFile basics = open_output(basics_path);
  gzFile principals = open_output(principals_path);
  gzprintf(basics,
           "tconst\ttitleType\tprimaryTitle\toriginalTitle\tisAdult\tstartYear\tendYear\truntimeMinutes\tgenres\n");
  gzprintf(principals, "tconst\tordering\tnconst\tcategory\tjob\tcharacters\n");
  uint64_t titles = 0;
  uint64_t rows = 0;
  std::string title;
  while (rows < principal_rows) {
    ++titles;
    title = pick(TITLE_WORDS);
    for (uint64_t words = below(4); words > 0; --words) title.append(" ").append(pick(TITLE_WORDS));
    const bool adult = below(100) < 2;
    const uint64_t year = 1900 + below(125);
    char year_text[16];
    if (below(100) < 3) {
      std::snprintf(year_text, sizeof year_text, "\\N");
    } else {
      std::snprintf(year_text, sizeof year_text, "%llu", static_cast<unsigned long long>(year));
    }
    // Every draw in a statement of its own: the order in which a call's
    // arguments are worked out is the compiler's choice.
    const char* kind = weighted(KINDS);
    const unsigned long long minutes = 60 + below(100);
    gzprintf(basics, "tt%07llu\t%s\t%s\t%s\t%d\t%s\t\\N\t%llu\tDrama,Comedy\n", static_cast<unsigned long long>(titles),
             kind, title.c_str(), title.c_str(), adult ? 1 : 0, year_text, minutes);
    const uint64_t cast = 1 + below(7);
    for (uint64_t ordering = 1; ordering <= cast && rows < principal_rows; ++ordering, ++rows) {
      const char* category = weighted(CATEGORIES);
      const unsigned long long person = 1 + credited_person(people);
      gzprintf(principals, "tt%07llu\t%llu\tnm%07llu\t%s\t\\N\t%s\n", static_cast<unsigned long long>(titles),
               static_cast<unsigned long long>(ordering), person, category,
               category[0] == 'a' || category[0] == 's' ? "[\"Self\"]" : "\\N");
    }
  }
  close_output(basics, basics_path);
  close_output(principals, principals_path);

  gzFile names = open_output(names_path);
  gzprintf(names, "nconst\tprimaryName\tbirthYear\tdeathYear\tprimaryProfession\tknownForTitles\n");
  for (uint64_t person = 1; person <= people; ++person) {
    const char* first = pick(FIRST_NAMES);
    const char* middle = below(10) == 0 ? "A. " : "";
    const char* last = pick(LAST_NAMES);
    const unsigned long long born = 1900 + below(100);
    const unsigned long long known_for = 1 + below(titles);
    gzprintf(names, "nm%07llu\t%s %s%s\t%llu\t\\N\tactor,soundtrack\ttt%07llu\n",
             static_cast<unsigned long long>(person), first, middle, last, born, known_for);
  }
  close_output(names, names_path);
  std::printf("titles=%llu principals=%llu names=%llu\n", static_cast<unsigned long long>(titles),
              static_cast<unsigned long long>(rows), static_cast<unsigned long long>(people));
  return 0;
}

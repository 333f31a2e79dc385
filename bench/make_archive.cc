// Writes a films file and a stars file shaped like a studio archive, scaled to a
// percentage of yund's fixed tables: 3000 films, 3000 stars (the centre "Yund"
// among them) and 3000 stars-file lines at 100 %. The same percentage and seed
// always give the same bytes.
//
//   make_archive PERCENT FILMS_PATH STARS_PATH [SEED]
//
// PERCENT runs from 5 to 10000. Past 100 % the archive is a whole industry's
// rather than a studio's: 30 films per percent as below it, but more stars per
// film (2 at 3333 %, 3.3 at 10000 %: about 200,000 stars there and a million
// here), casts that shrink to 10 to 30 at 3333 % and beyond (about 24 on
// average, 2.4 M star tokens at 3333 %), and always 3000 stars-file lines.
//
// Shape of the archive. The stars other than Yund form a row of generations;
// a film casts mostly from its own generation, and some films bring in a few
// stars of the next one, so a chain from Yund to a star of a late generation
// runs through one film per generation: separations spread from 1 to about 9
// or 10. A small troupe works only among itself and is never linked to the
// rest (those stars are reported as Infinity). Within a generation a few stars
// are in many films and most in few. Casts hold 10 to 50 distinct stars, about
// 39 on average, up to 100 %. Films are written in shuffled order, so neither the file
// order nor the order in which the tool first meets each star follows the
// generations.
//
// The stars file asks about most stars once, about some of them again, and,
// when the star table has room left after the films file (always past 100 %),
// about a few names that are in no film.
//
// Prints one line to standard output with the counts written, e.g.
// "films=3000 star_tokens=118000 stars=3000 queries=3000 unknown=0".
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// What yund's fixed tables hold (yund.1, SIZE AND MEMORY).
constexpr int FULL_FILMS = 3000;
constexpr int FULL_STARS = 3000;  // the centre counts as one
constexpr int FULL_QUERIES = 3000;  // also the stars-file lines of every archive past 100 %
constexpr int LARGEST_PERCENT = 10000;
constexpr int SMALLEST_CAST = 10;
constexpr int LARGEST_CAST = 50;        // up to 100 %
constexpr int LARGEST_INDUSTRY_CAST = 30;  // from 3333 % on; in between, from 50 down to 30

constexpr int GENERATIONS = 10;
// Relative sizes of the generations, nearest the centre first.
constexpr int GENERATION_WEIGHT[GENERATIONS] = {10, 20, 22, 16, 11, 8, 5, 4, 2, 2};
constexpr double BRIDGE_SHARE = 0.15;  // films of a generation that also cast stars of the next
constexpr int QUERY_REPEAT_PERCENT = 12;
constexpr int QUERY_UNKNOWN_PERCENT = 1;

const char* const CENTRE_NAME = "Yund";

// SplitMix64: small, fast and the same on every platform, unlike the
// standard distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [0, n) for n > 0.
  int below(int n) { return static_cast<int>((next() >> 11) % static_cast<uint64_t>(n)); }

  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  template <typename T>
  void shuffle(std::vector<T>& items) {
    for (int i = static_cast<int>(items.size()) - 1; i > 0; --i) {
      const int k = below(i + 1);
      std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(k)]);
    }
  }

 private:
  uint64_t state_;
};

[[noreturn]] void fail(const char* message) {
  std::fprintf(stderr, "make_archive: %s\n", message);
  std::exit(2);
}

// A group of stars with a popularity: drawing favours the first members.
struct Troupe {
  std::vector<int> stars;
  std::vector<double> cumulative;  // running sum of the members' weights

  void settle() {
    cumulative.clear();
    double sum = 0;
    for (size_t rank = 0; rank < stars.size(); ++rank) {
      sum += 1.0 / std::pow(static_cast<double>(rank) + 3.0, 0.9);
      cumulative.push_back(sum);
    }
  }

  int size() const { return static_cast<int>(stars.size()); }

  int draw(Random& random) const {
    const double point = random.unit() * cumulative.back();
    size_t low = 0;
    size_t high = cumulative.size() - 1;
    while (low < high) {
      const size_t middle = (low + high) / 2;
      if (cumulative[middle] <= point) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return stars[low];
  }
};

struct Film {
  int home = 0;     // troupe the film casts from
  int partner = 0;  // troupe of its guests
  int home_seats = 0;
  int guest_seats = 0;
  std::vector<int> cast;

  bool has(int star) const {
    for (int member : cast) {
      if (member == star) return true;
    }
    return false;
  }
};

// Adds a star of troupe to film's cast that is not in it yet, favouring the
// popular ones; the troupe must have a member outside the cast.
void cast_one_of(const Troupe& troupe, Film& film, Random& random) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int star = troupe.draw(random);
    if (!film.has(star)) {
      film.cast.push_back(star);
      return;
    }
  }
  const int start = random.below(troupe.size());
  for (int i = 0; i < troupe.size(); ++i) {
    const int star = troupe.stars[static_cast<size_t>((start + i) % troupe.size())];
    if (!film.has(star)) {
      film.cast.push_back(star);
      return;
    }
  }
  fail("a troupe is smaller than a cast");
}

// 10 to largest, most casts large: largest less (largest - 6) u^3; about 39.5
// on average for 50, 24 for 30.
int cast_size(Random& random, int largest) {
  const double u = random.unit();
  const int size = largest - static_cast<int>(static_cast<double>(largest - 6) * u * u * u);
  return size < SMALLEST_CAST ? SMALLEST_CAST : size;
}

// Splits total into parts proportional to weights, largest remainders first.
// The products are taken in 64 bits: a million stars times a generation's
// films does not fit an int.
std::vector<int> share_out(int total, const std::vector<int>& weights) {
  int64_t weight_sum = 0;
  for (int weight : weights) weight_sum += weight;
  std::vector<int> parts;
  std::vector<int64_t> remainders;
  int given = 0;
  for (int weight : weights) {
    const int64_t product = static_cast<int64_t>(total) * weight;
    parts.push_back(static_cast<int>(product / weight_sum));
    remainders.push_back(product % weight_sum);
    given += parts.back();
  }
  while (given < total) {
    size_t best = 0;
    for (size_t i = 1; i < parts.size(); ++i) {
      if (remainders[i] > remainders[best]) best = i;
    }
    parts[best] += 1;
    remainders[best] = -1;
    given += 1;
  }
  return parts;
}

// A name like "Ardeni_Kolvas_0123": two made-up words and a number that keeps
// every name distinct.
std::string star_name(int number, Random& random) {
  static const char* const OPENINGS[] = {"Ar", "Bre", "Cal", "Dor", "El", "Fen", "Gar", "Hal", "Is", "Jor",
                                         "Kel", "Lor", "Mar", "Nes", "Or", "Pel", "Quin", "Ros", "Sel", "Tam",
                                         "Ul", "Ver", "Wen", "Yor", "Zar"};
  static const char* const MIDDLES[] = {"a", "e", "i", "o", "u", "ae", "ia", "ou", "en", "ar", "il", "on"};
  static const char* const ENDINGS[] = {"ni", "vas", "lo", "ra", "dek", "mir", "sa", "tov", "wyn", "lis",
                                        "ko", "rin", "dra", "nes", "bel", "gan"};
  const auto word = [&random](int syllables) {
    std::string text = OPENINGS[random.below(sizeof OPENINGS / sizeof *OPENINGS)];
    for (int i = 1; i < syllables; ++i) text += MIDDLES[random.below(sizeof MIDDLES / sizeof *MIDDLES)];
    return text + ENDINGS[random.below(sizeof ENDINGS / sizeof *ENDINGS)];
  };
  char number_text[16];
  std::snprintf(number_text, sizeof number_text, "_%04d", number);
  return word(1 + random.below(2)) + "_" + word(1 + random.below(3)) + number_text;
}

// A title like "[Meridian_0042]".
std::string film_name(int number, Random& random) {
  static const char* const WORDS[] = {
      "Orchid",  "Ferry",   "Marble",   "Kites",   "Tin",     "Meridian", "Ash",     "Kettle",  "Quiet",
      "Gazebo",  "Lantern", "Harbour",  "Copper",  "Willow",  "Ember",    "Glass",   "Orchard", "Salt",
      "Thistle", "Beacon",  "Velvet",   "Hollow",  "Cinder",  "Juniper",  "Tide",    "Raven",   "Amber",
      "Quarry",  "Signal",  "Frost",    "Saffron", "Cobalt",  "Lark",     "Granite", "Mirage",  "Nocturne",
      "Pylon",   "Rook",    "Sycamore", "Tundra"};
  char text[64];
  std::snprintf(text, sizeof text, "[%s_%04d]", WORDS[random.below(sizeof WORDS / sizeof *WORDS)], number);
  return text;
}

// The neighbouring generation a film of generation g takes its guests from: the
// larger of the two, the later one on a tie.
int partner_of(const std::vector<Troupe>& troupes, int g) {
  if (g == 0) return 1;
  if (g + 1 == GENERATIONS) return g - 1;
  return troupes[static_cast<size_t>(g + 1)].size() >= troupes[static_cast<size_t>(g - 1)].size() ? g + 1 : g - 1;
}

int scaled(int full, int percent) { return (full * percent + 50) / 100; }

// Stars of the archive, Yund included: as many as films up to 100 %, then
// more per film, 2 at 3333 % and 10/3 at 10000 %, rising linearly in between.
int star_count(int films, int percent) {
  if (percent <= 100) return scaled(FULL_STARS, percent);
  const double per_film =
      percent <= 3333 ? 1.0 + (percent - 100) / 3233.0 : 2.0 + (percent - 3333) * (4.0 / 3.0) / 6667.0;
  return static_cast<int>(std::llround(films * per_film));
}

// The largest cast: 50 up to 100 %, then falling in step with the percentage
// to 30 at 3333 %, and 30 from there on.
int largest_cast(int percent) {
  if (percent <= 100) return LARGEST_CAST;
  if (percent >= 3333) return LARGEST_INDUSTRY_CAST;
  return LARGEST_CAST - (LARGEST_CAST - LARGEST_INDUSTRY_CAST) * (percent - 100) / 3233;
}

void write_file(const char* path, const std::string& bytes) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "make_archive: cannot create %s\n", path);
    std::exit(2);
  }
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
  if (std::fclose(file) != 0 || written != bytes.size()) {
    std::fprintf(stderr, "make_archive: cannot write %s\n", path);
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "Usage: make_archive PERCENT FILMS_PATH STARS_PATH [SEED]\n");
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const long percent_operand = std::strtol(argv[1], &end, 10);
  if (errno != 0 || *end != '\0' || percent_operand < 5 || percent_operand > LARGEST_PERCENT) {
    fail("PERCENT must be 5 to 10000");
  }
  const int percent = static_cast<int>(percent_operand);
  uint64_t seed = 1;
  if (argc == 5) {
    errno = 0;
    seed = std::strtoull(argv[4], &end, 10);
    if (errno != 0 || *end != '\0') fail("SEED must be a number");
  }
  Random random(seed * 1000 + static_cast<uint64_t>(percent));

  const int film_total = scaled(FULL_FILMS, percent);
  const int star_total = star_count(film_total, percent);  // Yund included
  const int query_total = percent <= 100 ? scaled(FULL_QUERIES, percent) : FULL_QUERIES;
  const int cast_limit = largest_cast(percent);

  // Stars 1 .. star_total - 1: the generations, then the troupe that keeps to
  // itself. Star 0 is Yund, who plays in a few films of the first generation.
  const int loner_stars = std::max(SMALLEST_CAST, (star_total - 1) / 100);
  const int loner_films = (loner_stars + SMALLEST_CAST - 1) / SMALLEST_CAST;  // seats for each loner
  const std::vector<int> weights(GENERATION_WEIGHT, GENERATION_WEIGHT + GENERATIONS);
  const std::vector<int> generation_stars = share_out(star_total - 1 - loner_stars, weights);
  const std::vector<int> generation_films = share_out(film_total - loner_films, generation_stars);

  std::vector<Troupe> troupes(GENERATIONS + 1);
  int next_star = 1;
  for (int g = 0; g <= GENERATIONS; ++g) {
    const int size = g < GENERATIONS ? generation_stars[static_cast<size_t>(g)] : loner_stars;
    for (int i = 0; i < size; ++i) troupes[static_cast<size_t>(g)].stars.push_back(next_star++);
    troupes[static_cast<size_t>(g)].settle();
  }
  const int loners = GENERATIONS;

  // Seats first, so that every star can be given one before the rest are drawn.
  std::vector<Film> films;
  for (int g = 0; g <= GENERATIONS; ++g) {
    const int count = g < GENERATIONS ? generation_films[static_cast<size_t>(g)] : loner_films;
    const Troupe& home = troupes[static_cast<size_t>(g)];
    for (int i = 0; i < count; ++i) {
      Film film;
      film.home = g;
      film.partner = g == loners ? g : partner_of(troupes, g);
      const Troupe& partner = troupes[static_cast<size_t>(film.partner)];
      // Small archives have small generations: a cast never needs more stars
      // than its two troupes have.
      const int room = g == loners ? home.size() : home.size() + partner.size();
      const int seats = std::min(cast_size(random, cast_limit), room);
      int guests = 0;
      if (g != loners) {
        if (random.unit() < BRIDGE_SHARE) guests = 1 + random.below(3);
        if (seats - guests > home.size()) guests = seats - home.size();
        if (guests > partner.size()) fail("two neighbouring generations are smaller than a cast");
      }
      film.guest_seats = guests;
      film.home_seats = seats - guests;
      films.push_back(film);
    }
  }
  // Yund in a few films of the first generation.
  const int centre_films = std::max(1, film_total / 750);
  for (int i = 0; i < centre_films; ++i) {
    Film& film = films[static_cast<size_t>(i)];
    film.cast.push_back(0);
    film.home_seats -= 1;
  }
  // Every star once, dealt round the films of its troupe.
  size_t first_film = 0;
  for (int g = 0; g <= GENERATIONS; ++g) {
    const int count = g < GENERATIONS ? generation_films[static_cast<size_t>(g)] : loner_films;
    std::vector<int> deck = troupes[static_cast<size_t>(g)].stars;
    random.shuffle(deck);
    size_t dealt = 0;
    while (dealt < deck.size()) {
      bool placed = false;
      for (int i = 0; i < count && dealt < deck.size(); ++i) {
        Film& film = films[first_film + static_cast<size_t>(i)];
        if (static_cast<int>(film.cast.size()) - (film.has(0) ? 1 : 0) < film.home_seats) {
          film.cast.push_back(deck[dealt++]);
          placed = true;
        }
      }
      if (!placed) fail("a troupe has more stars than its films have seats");
    }
    first_film += static_cast<size_t>(count);
  }
  // The remaining seats by popularity, then the guests.
  for (Film& film : films) {
    const int home_filled = static_cast<int>(film.cast.size()) - (film.has(0) ? 1 : 0);
    for (int i = home_filled; i < film.home_seats; ++i) {
      cast_one_of(troupes[static_cast<size_t>(film.home)], film, random);
    }
    for (int i = 0; i < film.guest_seats; ++i) cast_one_of(troupes[static_cast<size_t>(film.partner)], film, random);
    random.shuffle(film.cast);
  }
  random.shuffle(films);

  std::vector<std::string> names(static_cast<size_t>(star_total));
  names[0] = CENTRE_NAME;
  // Numbered in shuffled order, so that a name does not tell its generation.
  std::vector<int> numbers;
  for (int s = 1; s < star_total; ++s) numbers.push_back(s);
  random.shuffle(numbers);
  for (int s = 1; s < star_total; ++s) {
    names[static_cast<size_t>(s)] = star_name(numbers[static_cast<size_t>(s - 1)], random);
  }

  std::string body =
      "Studio archive made by bench/make_archive\nOne film per block: [Title], then its cast\n%%DATABASE\n";
  long star_tokens = 0;
  for (size_t f = 0; f < films.size(); ++f) {
    const Film& film = films[f];
    if (film.cast.size() < static_cast<size_t>(SMALLEST_CAST) || film.cast.size() > static_cast<size_t>(cast_limit)) {
      fail("a cast size left its bounds");
    }
    body += film_name(static_cast<int>(f) + 1, random);
    for (size_t i = 0; i < film.cast.size(); ++i) {
      body += i % 8 == 0 ? "\n    " : " ";
      body += names[static_cast<size_t>(film.cast[i])];
    }
    body += "\n";
    star_tokens += static_cast<long>(film.cast.size());
  }
  write_file(argv[2], body);

  // Queries: distinct stars, some asked about twice, a few names in no film
  // where the star table has room for them (past 100 % there is no table).
  const int room = percent <= 100 ? FULL_STARS - star_total : query_total;
  const int unknown = std::min(query_total * QUERY_UNKNOWN_PERCENT / 100, room);
  const int repeated = query_total * QUERY_REPEAT_PERCENT / 100;
  const int distinct = std::min(query_total - unknown - repeated, star_total - 1);
  std::vector<int> everyone;
  for (int s = 1; s < star_total; ++s) everyone.push_back(s);
  random.shuffle(everyone);
  std::vector<std::string> lines;
  for (int i = 0; i < distinct; ++i) lines.push_back(names[static_cast<size_t>(everyone[static_cast<size_t>(i)])]);
  while (static_cast<int>(lines.size()) < query_total - unknown) {
    lines.push_back(lines[static_cast<size_t>(random.below(distinct))]);
  }
  // Numbered past every star of the films, so that no such name is in a film.
  for (int i = 0; i < unknown; ++i) lines.push_back(star_name(std::max(9000, star_total) + i, random));
  random.shuffle(lines);
  std::string queries;
  for (const std::string& line : lines) queries += line + "\n";
  write_file(argv[3], queries);

  std::printf("films=%d star_tokens=%ld stars=%d queries=%d unknown=%d\n", film_total, star_tokens, star_total,
              query_total, unknown);
  return 0;
}

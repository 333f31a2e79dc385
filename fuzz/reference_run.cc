// The model run: read both files as whole strings, search the co-star graph
// breadth first, and write the report text.
#include "reference_run.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Every container of a model run takes its memory from one arena, a pointer
// bump an entry, all of it given back when the run ends: with the sanitizers
// a heap block costs more than the model's work on it, and the fuzz target
// runs the model on archives of thousands of stars. The arena starts in a
// buffer that serves one run after another (the model runs one at a time)
// and takes more from the heap only for larger archives.
alignas(std::max_align_t) std::byte arena_start[size_t{4} << 20];

struct Stop {
  std::string message;
};

// The content of a file read as text: everything before the first 0x1A, a
// UTF-8 byte-order mark at the very start left out.
std::string_view content_of(const std::string& bytes) {
  std::string_view text(bytes);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text.substr(0, text.find('\x1A'));
}

// The line of `text` that starts at `start`, and the offset just past it (past
// its line feed): a line feed ends a line and a CR just before it is dropped;
// a last line without line feed counts. Called only while start < text.size().
std::pair<std::string_view, size_t> line_at(std::string_view text, size_t start) {
  const size_t line_feed = text.find('\n', start);
  if (line_feed == std::string::npos) return {text.substr(start), text.size()};
  std::string_view line = text.substr(start, line_feed - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return {line, line_feed + 1};
}

bool is_blank(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// A name as stored: its bytes up to the first zero byte.
std::string_view name_of(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

// Names are views of the file contents and the centre's name, which outlive the model.
struct Model {
  explicit Model(std::pmr::memory_resource* arena) : stars(arena), index_of(arena), films(arena), queries(arena) {}
  std::pmr::vector<std::string_view> stars;  // stars[0] is the centre
  std::pmr::unordered_map<std::string_view, size_t> index_of;
  struct Film {
    std::string_view title;
    std::pmr::vector<size_t> cast;
  };
  std::pmr::vector<Film> films;
  size_t known = 0;  // stars from the films file, the centre included
  std::pmr::vector<size_t> queries;

  // A name's star index; a name not seen before gets the next one.
  size_t intern(std::string_view name) {
    const auto found = index_of.find(name);
    if (found != index_of.end()) return found->second;
    index_of[name] = stars.size();
    stars.push_back(name);
    return stars.size() - 1;
  }
};

void read_films(Model& model, const std::string& bytes, const std::string& path) {
  const std::string_view content = content_of(bytes);
  size_t body_start = std::string::npos;
  for (size_t start = 0; start < content.size() && body_start == std::string::npos;) {
    const auto [line, end] = line_at(content, start);
    if (line == "%%DATABASE") body_start = end;
    start = end;
  }
  if (body_start == std::string::npos) throw Stop{"No %%DATABASE line in film file " + path + "\n"};
  size_t at = body_start;
  while (at < content.size()) {
    while (at < content.size() && is_blank(content[at])) ++at;
    if (at == content.size()) break;
    size_t end = at;
    while (end < content.size() && !is_blank(content[end])) ++end;
    const std::string_view token = content.substr(at, end - at);
    at = end;
    const std::string_view name = name_of(token);
    if (!name.empty() && name[0] == '[') {
      model.films.push_back({name, std::pmr::vector<size_t>(model.films.get_allocator())});
    } else if (!model.films.empty()) {
      model.films.back().cast.push_back(model.intern(name));
    }
  }
  model.known = model.stars.size();
}

void read_stars(Model& model, const std::string& bytes) {
  const std::string_view content = content_of(bytes);
  for (size_t start = 0; start < content.size();) {
    if (content[start] == '\n') {  // an empty line, the commonest line of block-edge inputs
      start += 1;
      continue;
    }
    const auto [line, end] = line_at(content, start);
    start = end;
    if (line.empty()) continue;
    model.queries.push_back(model.intern(name_of(line)));
  }
}

std::string report_of(const Model& model) {
  std::pmr::memory_resource* const arena = model.films.get_allocator().resource();
  // Every films-file star's films in file order, each once however often its
  // cast lists the star.
  const size_t known = model.known;
  std::pmr::vector<std::pmr::vector<size_t>> films_of(known, arena);
  for (size_t f = 0; f < model.films.size(); ++f) {
    for (const size_t member : model.films[f].cast) {
      if (films_of[member].empty() || films_of[member].back() != f) films_of[member].push_back(f);
    }
  }
  // The last film whose cast holds both stars.
  const auto last_shared_film = [&](size_t out, size_t in) -> const Model::Film& {
    for (auto f = films_of[out].rbegin(); f != films_of[out].rend(); ++f) {
      const std::pmr::vector<size_t>& cast = model.films[*f].cast;
      if (std::find(cast.begin(), cast.end(), in) != cast.end()) return model.films[*f];
    }
    std::abort();  // the search only links stars that share a film
  };
  // Breadth first from the centre, neighbours in ascending index: each star's
  // parent is the first star, in visiting order, that shares a film with it.
  // Once one star has taken a film's cast, every member of it is reached, so
  // a later star skips that film: casts of any length cost once, not once per member.
  const size_t none = static_cast<size_t>(-1);
  std::pmr::vector<size_t> parent(known, none, arena);
  std::pmr::vector<size_t> distance(known, none, arena);
  std::pmr::vector<bool> cast_taken(model.films.size(), false, arena);
  std::pmr::deque<size_t> frontier(1, 0, arena);
  std::pmr::vector<size_t> co_stars(arena);
  distance[0] = 0;
  while (!frontier.empty()) {
    const size_t star = frontier.front();
    frontier.pop_front();
    co_stars.clear();
    for (const size_t f : films_of[star]) {
      if (cast_taken[f]) continue;
      cast_taken[f] = true;
      for (const size_t other : model.films[f].cast) co_stars.push_back(other);
    }
    std::sort(co_stars.begin(), co_stars.end());
    co_stars.erase(std::unique(co_stars.begin(), co_stars.end()), co_stars.end());
    for (const size_t other : co_stars) {
      if (distance[other] != none) continue;
      distance[other] = distance[star] + 1;
      parent[other] = star;
      frontier.push_back(other);
    }
  }

  std::string text = "\n----  Here comes the result for ";
  text.append(model.stars[0]).append("  ----\n\n");
  char number[32];
  for (const size_t star : model.queries) {
    const std::string_view name = model.stars[star];
    if (star >= known || distance[star] == none) {
      text.append("yund (").append(name).append(") = Infinity\n\n");
      continue;
    }
    std::snprintf(number, sizeof number, "%zu", distance[star]);
    text.append("yund (").append(name).append(") = ").append(number).append("\n");
    for (size_t out = star; out != 0; out = parent[out]) {
      const size_t in = parent[out];
      const Model::Film& film = last_shared_film(out, in);
      if (film.title.size() < 16) text.append(16 - film.title.size(), ' ');
      std::snprintf(number, sizeof number, "%zu", distance[out]);
      text.append(film.title).append(" (").append(number).append(")");
      for (const size_t member : film.cast) {
        text += '\t';
        text += member == out ? '+' : member == in ? '*' : ' ';
        text += model.stars[member];
      }
      text += "\n";
    }
    text += "\n";
  }
  return text;
}

}  // namespace

ReferenceResult reference_run(const std::string& films, const std::string& stars, const char* centre_name,
                              const std::string& films_name) {
  std::pmr::monotonic_buffer_resource arena(arena_start, sizeof arena_start);
  Model model(&arena);
  model.stars.push_back(centre_name != nullptr ? centre_name : "Yund");
  model.index_of[model.stars[0]] = 0;
  try {
    read_films(model, films, films_name);
    read_stars(model, stars);
  } catch (const Stop& stop) {
    return {true, stop.message, ""};
  }
  return {false, "", report_of(model)};
}

// What a user would write with the Boost Graph Library instead of yund: read
// the films file into a graph of stars, one edge for every pair of stars in a
// cast, search it breadth first from the centre and print the separation of
// every star of the stars file, in yund's words ("yund (NAME) = 3", "= Infinity").
//
//   bgl [--films-as-vertices] FILMS STARS [CENTRE]
//
// --films-as-vertices builds the graph a more careful user would: stars and
// films as vertices, an edge from each film to each star of its cast, so that
// a cast costs as many edges as it has stars, not their square; separations
// are then half the distances. Exits 1 when a file cannot be read.
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/visitors.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;

int main(int argc, char** argv) {
  const bool films_as_vertices = argc > 1 && std::strcmp(argv[1], "--films-as-vertices") == 0;
  if (films_as_vertices) {
    argv += 1;
    argc -= 1;
  }
  if (argc < 3) {
    std::fprintf(stderr, "Usage: bgl [--films-as-vertices] FILMS STARS [CENTRE]\n");
    return 1;
  }
  const std::string centre = argc > 3 ? argv[3] : "Yund";

  std::ifstream films(argv[1], std::ios::binary);
  if (!films) {
    std::fprintf(stderr, "bgl: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string line;
  while (std::getline(films, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "%%DATABASE") break;
  }

  std::unordered_map<std::string, int> index;  // star name -> vertex
  std::vector<std::pair<int, int>> edges;
  std::vector<int> cast;
  bool in_film = false;
  int film_vertices = 0;
  const auto end_film = [&]() {
    if (!in_film) return;
    if (films_as_vertices) {
      const int film = -1 - film_vertices++;  // numbered after the stars once they are known
      for (int star : cast) edges.emplace_back(film, star);
    } else {
      for (size_t i = 0; i < cast.size(); ++i) {
        for (size_t k = i + 1; k < cast.size(); ++k) edges.emplace_back(cast[i], cast[k]);
      }
    }
    cast.clear();
  };
  std::string token;
  while (films >> token) {
    if (token[0] == '[') {
      end_film();
      in_film = true;
    } else if (in_film) {
      const auto found = index.try_emplace(token, static_cast<int>(index.size()));
      cast.push_back(found.first->second);
    }
  }
  end_film();

  const int stars = static_cast<int>(index.size());
  Graph graph(static_cast<size_t>(stars + film_vertices));
  for (auto& edge : edges) {
    if (edge.first < 0) edge.first = stars - 1 - edge.first;
    boost::add_edge(static_cast<size_t>(edge.first), static_cast<size_t>(edge.second), graph);
  }

  const int unreached = -1;
  std::vector<int> distance(boost::num_vertices(graph), unreached);
  const auto centre_at = index.find(centre);
  if (centre_at != index.end()) {
    const size_t source = static_cast<size_t>(centre_at->second);
    distance[source] = 0;
    boost::breadth_first_search(
        graph, source,
        boost::visitor(boost::make_bfs_visitor(boost::record_distances(distance.data(), boost::on_tree_edge()))));
  }

  std::ifstream asked(argv[2], std::ios::binary);
  if (!asked) {
    std::fprintf(stderr, "bgl: cannot read %s\n", argv[2]);
    return 1;
  }
  while (std::getline(asked, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto star = index.find(line);
    int separation = star == index.end() ? unreached : distance[static_cast<size_t>(star->second)];
    if (line == centre) separation = 0;
    if (separation == unreached) {
      std::printf("yund (%s) = Infinity\n", line.c_str());
    } else {
      std::printf("yund (%s) = %d\n", line.c_str(), films_as_vertices ? separation / 2 : separation);
    }
  }
  return 0;
}

"""What a user would write with networkx instead of yund: a graph of stars with
an edge for every pair of stars in a cast, a breadth-first search from the
centre, the separation of every star of the stars file in yund's words.

    networkx_run.py FILMS STARS [CENTRE]
"""
import itertools
import sys

import networkx as nx


def read_casts(path):
    with open(path, "rb") as films:
        for line in films:
            if line.rstrip(b"\r\n") == b"%%DATABASE":
                break
        cast = None
        for token in films.read().split():
            if token.startswith(b"["):
                if cast is not None:
                    yield cast
                cast = []
            elif cast is not None:
                cast.append(token)
        if cast is not None:
            yield cast


def main():
    films_path, stars_path = sys.argv[1], sys.argv[2]
    centre = sys.argv[3].encode() if len(sys.argv) > 3 else b"Yund"
    graph = nx.Graph()
    for cast in read_casts(films_path):
        graph.add_nodes_from(cast)
        graph.add_edges_from(itertools.combinations(cast, 2))
    separation = nx.single_source_shortest_path_length(graph, centre) if centre in graph else {}
    separation[centre] = 0
    out = sys.stdout.buffer
    with open(stars_path, "rb") as asked:
        for line in asked:
            name = line.rstrip(b"\n").removesuffix(b"\r")
            if not name:
                continue
            value = separation.get(name)
            out.write(b"yund (%s) = %s\n" % (name, b"Infinity" if value is None else b"%d" % value))


main()

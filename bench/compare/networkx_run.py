"""What a user would write with networkx instead of yund: a graph of stars with
an edge for every pair of stars in a cast, a breadth-first search from the
centre, the separation of every star of the stars file in yund's words.

    networkx_run.py FILMS STARS [CENTRE]
"""
import itertools
import sys

import networkx as nx

from films_files import asked_names, read_casts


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
    for name in asked_names(stars_path):
        value = separation.get(name)
        out.write(b"yund (%s) = %s\n" % (name, b"Infinity" if value is None else b"%d" % value))


main()

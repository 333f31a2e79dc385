"""What a user would write with python-igraph instead of yund: a graph of stars
with an edge for every pair of stars in a cast, the distances from the centre,
the separation of every star of the stars file in yund's words.

    igraph_run.py FILMS STARS [CENTRE]
"""
import itertools
import math
import sys

import igraph

from films_files import asked_names, read_casts


def main():
    films_path, stars_path = sys.argv[1], sys.argv[2]
    centre = sys.argv[3].encode() if len(sys.argv) > 3 else b"Yund"
    index = {}
    edges = []
    for cast in read_casts(films_path):
        ids = [index.setdefault(name, len(index)) for name in cast]
        edges.extend(itertools.combinations(ids, 2))
    graph = igraph.Graph(n=len(index), edges=edges)
    row = graph.distances(source=index[centre])[0] if centre in index else []
    out = sys.stdout.buffer
    for name in asked_names(stars_path):
        at = index.get(name)
        value = 0 if name == centre else (math.inf if at is None else row[at])
        out.write(b"yund (%s) = %s\n" % (name, b"Infinity" if value == math.inf else b"%d" % value))


main()

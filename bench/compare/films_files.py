"""Reading yund's two files as the graph-library scripts beside this one do:
the casts of the films file, and the names the stars file asks about."""


def read_casts(path):
    """Every film's cast, as a list of name bytes, in films-file order."""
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


def asked_names(path):
    """Every name of the stars file, in order; empty lines ask about nobody."""
    with open(path, "rb") as asked:
        for line in asked:
            name = line.rstrip(b"\n").removesuffix(b"\r")
            if name:
                yield name

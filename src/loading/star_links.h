// The co-star links of a whole films file, built once both files are read.
#pragma once

// Builds every films-file star's film list (film_list_start, film_list) from
// the casts in film_table, decides whether the archive fits the dense link
// matrix (dense_links: at most MAX_STARS stars and MAX_FILMS films, and
// sparse_links_forced not set), and if so writes the square of the link matrix
// and its bits (link_tables), from those lists: each pair of
// co-stars names the last film in the file that holds both. Then sets the
// search's tables up for known_star_count stars. Runs once both files are
// read, and gives the star index up first (release_star_index); the
// out-of-memory stop, naming the films file, when memory is short.
void link_all_films();

// The star name table: turns every star name read from either input file into
// a star index, in order of first appearance.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns the index of the entry of star_table whose name equals `name` byte for
// byte (the centre, entry 0, included); otherwise appends an entry with a copy of
// `name` and MARK_KNOWN and returns its index. When star_table is full the run
// stops with "Too many stars in <source> <path> (at most 3000)"; `source`
// ("film file" or "stars file") and `path` name the file being read.
int32_t intern_star(const char* name, const char* source, const char* path);

// intern_star for the `length` bytes at `name`, which need no zero byte after
// them and hold none among them.
int32_t intern_star_bytes(const char* name, size_t length, const char* source, const char* path);

// An exact-length copy of the `length` bytes at `name` (at most
// MAX_NAME_LENGTH), with a zero byte after them, in name_arena, kept until the
// next reset. The arena holds a longest name for every star and film the
// tables can take, so a copy always fits.
const char* copy_name(const char* name, size_t length);

// The hash that star_index files the `length` bytes of `name` under: its low
// bits pick the first slot of the probe run, its bits above the star index
// are the tag kept in the slot.
uint32_t star_name_hash(const char* name, size_t length);

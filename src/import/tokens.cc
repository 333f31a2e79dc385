// Token forms of names and titles, and one token for each film and person.
#include "import/tokens.h"

#include <vector>

#include "import/import_tables.h"
#include "loading/text_input.h"

namespace {

// Tokens of one kind (films or people) made unique: `bases` in entity order,
// the credits that decide who keeps a shared token, and the key each entity
// is told apart by.
struct TokenDraft {
  KeyIndex groups;                  // distinct bases; row = group
  std::vector<uint32_t> group_of;   // per entity: its group
  std::vector<uint64_t> best_of;    // per group: the entity that keeps the bare token
};

void draft_entity(TokenDraft& draft, const std::string& base, uint64_t entity, uint32_t credits,
                  const std::vector<uint32_t>& credits_of) {
  bool added = false;
  const uint64_t group = add_key(draft.groups, base.data(), base.size(), &added);
  draft.group_of.push_back(static_cast<uint32_t>(group));
  if (added) {
    draft.best_of.push_back(entity);
  } else if (credits > credits_of[draft.best_of[group]]) {
    draft.best_of[group] = entity;
  }
}

// The final tokens: bare ones first, so that a suffixed token never takes
// the bare token of another group, then the suffixed ones in entity order.
// `wrap` puts a film's token in its brackets. Returns how many got a suffix.
uint64_t settle_tokens(const TokenDraft& draft, const KeyIndex& keys, Suffix suffix, bool wrap,
                       std::vector<TextSpan>& tokens) {
  KeyIndex taken;
  bool added = false;
  const uint64_t entity_count = draft.group_of.size();
  tokens.assign(entity_count, TextSpan{0, 0});
  std::vector<uint64_t> ordinal_of(key_count(draft.groups), 1);
  auto store = [&](uint64_t entity, const std::string& inner) {
    const std::string token = wrap ? "[" + inner + "]" : inner;
    tokens[entity] = add_text(token.data(), token.size());
  };
  for (uint64_t group = 0; group < key_count(draft.groups); ++group) {
    size_t length = 0;
    const char* base = key_at(draft.groups, group, &length);
    add_key(taken, base, length, &added);
    store(draft.best_of[group], std::string(base, length));
  }
  uint64_t told_apart = 0;
  for (uint64_t entity = 0; entity < entity_count; ++entity) {
    const uint32_t group = draft.group_of[entity];
    if (draft.best_of[group] == entity) continue;
    size_t length = 0;
    const char* base = key_at(draft.groups, group, &length);
    std::string label;
    if (suffix == Suffix::KEY) {
      size_t key_length = 0;
      const char* key = key_at(keys, entity, &key_length);
      append_token_text(label, key, key_length);
    } else {
      label = std::to_string(++ordinal_of[group]);
    }
    std::string token(base, length);
    do {
      token += "_(" + label + ")";
      add_key(taken, token.data(), token.size(), &added);
    } while (!added);
    store(entity, token);
    ++told_apart;
  }
  return told_apart;
}

// The token form of an entity's text, or its key's when that is empty.
std::string base_of(TextSpan text, const KeyIndex& keys, uint64_t entity) {
  std::string base;
  append_token_text(base, text_bytes.data() + text.offset, text.length);
  if (base.empty()) {
    size_t length = 0;
    const char* key = key_at(keys, entity, &length);
    append_token_text(base, key, length);
  }
  // A key of blanks alone; the readers take no empty key.
  if (base.empty()) base.push_back('_');
  return base;
}

}  // namespace

void append_token_text(std::string& token, const char* text, size_t length) {
  bool gap = false;  // white space seen since the last byte taken
  const size_t start = token.size();
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (breaks_name(byte)) {
      gap = true;
      continue;
    }
    if (gap && token.size() > start) token += '_';
    gap = false;
    token += static_cast<char>(byte);
  }
}

TokenCounts assign_tokens(Suffix suffix) {
  TokenCounts counts{0, 0};
  std::vector<TextSpan> tokens;
  {
    TokenDraft draft;
    std::vector<uint32_t> cast_counts;
    cast_counts.reserve(title_table.size());
    for (const ImportFilm& film : title_table) cast_counts.push_back(film.cast_count);
    for (uint64_t film = 0; film < title_table.size(); ++film) {
      draft_entity(draft, base_of(title_table[film].text, film_keys, film), film, cast_counts[film], cast_counts);
    }
    counts.films_told_apart = settle_tokens(draft, film_keys, suffix, true, tokens);
    for (uint64_t film = 0; film < title_table.size(); ++film) title_table[film].token = tokens[film];
  }
  TokenDraft draft;
  std::vector<uint32_t> credits;
  credits.reserve(person_table.size());
  for (const ImportPerson& person : person_table) credits.push_back(person.credits);
  for (uint64_t person = 0; person < person_table.size(); ++person) {
    std::string base = base_of(person_table[person].name, person_keys, person);
    if (base[0] == '[') base.insert(0, 1, '_');
    draft_entity(draft, base, person, credits[person], credits);
  }
  counts.people_told_apart = settle_tokens(draft, person_keys, suffix, false, tokens);
  for (uint64_t person = 0; person < person_table.size(); ++person) person_table[person].token = tokens[person];
  return counts;
}

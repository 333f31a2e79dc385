// Token forms of names, and the rule that gives people or films who would
// share a token tokens of their own.
#include "import/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/import_tables.h"

namespace {

class Tokens : public ::testing::Test {
 protected:
  void SetUp() override { reset_import_tables(); }
};

// Adds a person with the key, name and credits given.
void add_person(const std::string& key, const std::string& name, uint32_t credits) {
  bool added = false;
  add_key(person_keys, key.data(), key.size(), &added);
  person_table.push_back({add_text(name.data(), name.size()), true, credits, {0, 0}});
}

void add_film(const std::string& key, const std::string& text, uint32_t cast_count) {
  bool added = false;
  add_key(film_keys, key.data(), key.size(), &added);
  title_table.push_back({add_text(text.data(), text.size()), 0, cast_count, {0, 0}});
}

std::vector<std::string> person_tokens() {
  std::vector<std::string> tokens;
  for (const ImportPerson& person : person_table) tokens.push_back(span_text(person.token));
  return tokens;
}

}  // namespace

TEST(TokenText, WhiteSpaceRunsBecomeOneUnderscore) {
  struct Case {
    std::string text;
    std::string token;
  };
  const Case cases[] = {
      {"Kevin Bacon", "Kevin_Bacon"},
      {"  Kevin \t\r\n\v\f Bacon  ", "Kevin_Bacon"},
      {std::string("Tam\0su", 6), "Tam_su"},       // yund would end the name at the zero byte
      {"Tam\x1Asu", "Tam_su"},                      // and the whole file at 0x1A
      {" \t\n ", ""},
      {"Stellan Skarsgård", "Stellan_Skarsgård"},  // UTF-8 stays
      {"Nat\xC2\xA0King", "Nat\xC2\xA0King"},       // a no-break space is no white space to yund
      {"Already_Joined", "Already_Joined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string token = "x";
    append_token_text(token, c.text.data(), c.text.size());
    EXPECT_EQ(token, "x" + c.token);
  }
}

TEST_F(Tokens, MostCreditsKeepTheBareNameTheFirstMetOnATie) {
  add_person("nm1", "John Smith", 2);
  add_person("nm2", "John  Smith", 5);  // the same token once its blanks are joined
  add_person("nm3", "John Smith", 5);
  add_person("nm4", "[Pilgo]", 1);
  add_person("nm5", "", 1);
  add_person(" \t", "", 1);           // a key of blanks alone still gives a token
  add_person("nm6", "Ann", 1);
  add_person("nm7", "Ann", 1);
  const TokenCounts counts = assign_tokens(Suffix::KEY);
  EXPECT_EQ(person_tokens(), (std::vector<std::string>{"John_Smith_(nm1)", "John_Smith", "John_Smith_(nm3)", "_[Pilgo]",
                                                       "nm5", "_", "Ann", "Ann_(nm7)"}));
  EXPECT_EQ(counts.people_told_apart, 3u);
}

TEST_F(Tokens, ASuffixedTokenNeverTakesAnother) {
  add_person("a", "Ann", 3);
  add_person("b", "Ann", 1);          // would be Ann_(b)...
  add_person("c", "Ann (b)", 1);      // ...which is this one's bare token
  assign_tokens(Suffix::KEY);
  EXPECT_EQ(person_tokens(), (std::vector<std::string>{"Ann", "Ann_(b)_(b)", "Ann_(b)"}));
}

TEST_F(Tokens, FilmsCarryTheirSuffixInsideTheBrackets) {
  add_film("tt1", "Hamlet (1948)", 2);
  add_film("tt2", "Hamlet (1948)", 3);
  add_film("tt3", "", 0);
  add_film("x", "[Rec] (2007)", 1);
  add_person("p", "[Rec]", 1);
  assign_tokens(Suffix::ORDINAL);
  std::vector<std::string> tokens;
  for (const ImportFilm& film : title_table) tokens.push_back(span_text(film.token));
  EXPECT_EQ(tokens, (std::vector<std::string>{"[Hamlet_(1948)_(2)]", "[Hamlet_(1948)]", "[tt3]", "[[Rec]_(2007)]"}));
  EXPECT_EQ(person_tokens(), (std::vector<std::string>{"_[Rec]"}));
}

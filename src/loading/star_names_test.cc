#include "loading/star_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "test_support.h"
#include "driver/tables.h"

namespace {

// What star_index tells names apart by before it compares lengths and bytes:
// the first slot of the probe run and the tag kept in the slot (the hash's
// top 10 bits). Names with one key collide fully.
uint64_t index_key(const std::string& name) {
  const uint64_t hash = star_name_hash(name.data(), name.size());
  const uint64_t slot = hash & (STAR_INDEX_SIZE - 1);
  const uint64_t tag = hash >> 54;
  return tag << 32 | slot;
}

// The first two names of one key that `family(f, member)` gives within one
// family f: a birthday search, family after family.
template <typename Family>
std::pair<std::string, std::string> first_collision(Family family, int members) {
  for (int f = 0;; ++f) {
    std::unordered_map<uint64_t, std::string> seen;
    for (int m = 0; m < members; ++m) {
      std::string name = family(f, m);
      const auto [at, added] = seen.emplace(index_key(name), name);
      if (!added) return {at->second, name};
    }
  }
}

}  // namespace

TEST(InternStar, NamesWhoseHashesCollideStayTwoStars) {
  // Equal lengths, many bytes apart: the names of one family are numbers.
  const auto [same_length_a, same_length_b] = first_collision(
      [](int f, int m) {
        const std::string number = std::to_string(f * 100000 + m);
        return "Star" + std::string(8 - number.size(), '0') + number;
      },
      100000);
  // Equal lengths, only the last byte apart (any byte from 0x21 up). At some
  // lengths no two such names share a key, so the families take turns over
  // twelve lengths.
  const auto [last_byte_a, last_byte_b] = first_collision(
      [](int f, int m) {
        std::string name = "S" + std::to_string(f / 12);
        name.resize(static_cast<size_t>(6 + f % 12) > name.size() ? static_cast<size_t>(6 + f % 12) : name.size(), '_');
        return name + static_cast<char>(0x21 + m);
      },
      0x100 - 0x21);
  // Equal lengths and the same first 24 bytes: only the bytes past them tell
  // the names apart.
  const auto [same_head_a, same_head_b] = first_collision(
      [](int f, int m) {
        const std::string number = std::to_string(f * 100000 + m);
        return std::string(24, 'h') + std::string(16 - number.size(), '0') + number;
      },
      100000);
  // Longer than a slot holds, and the same but for the bytes just past the
  // head that the slot keeps of such a name.
  const auto [middle_a, middle_b] = first_collision(
      [](int f, int m) {
        const std::string number = std::to_string(f * 100000 + m);
        return std::string(16, 'h') + std::string(8 - number.size(), '0') + number + std::string(16, 't');
      },
      100000);
  // One name a prefix of the other: a family is one name growing byte by byte.
  const auto [shorter, longer] =
      first_collision([](int f, int m) { return "P" + std::to_string(f) + std::string(static_cast<size_t>(m), 'x'); },
                      MAX_NAME_LENGTH - 8);
  ASSERT_EQ(longer.compare(0, shorter.size(), shorter), 0);
  struct Case {
    const char* what;
    std::string first;   // interned first: star 1
    std::string second;  // then: star 2
  };
  const Case cases[] = {
      {"equal lengths", same_length_a, same_length_b},
      {"only the last byte differs", last_byte_a, last_byte_b},
      {"only bytes past the first 24 differ", same_head_a, same_head_b},
      {"only bytes 16 to 23 of 40 differ", middle_a, middle_b},
      {"a prefix first", shorter, longer},
      {"a prefix second", longer, shorter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.first, c.second);
    ASSERT_EQ(index_key(c.first), index_key(c.second));
    reset_tables(nullptr);
    EXPECT_EQ(intern_star(c.first.c_str(), "film file", "films.txt"), 1);
    ASSERT_EQ(intern_star(c.second.c_str(), "film file", "films.txt"), 2);
    EXPECT_EQ(intern_star(c.second.c_str(), "stars file", "stars.txt"), 2);
    EXPECT_EQ(intern_star(c.first.c_str(), "stars file", "stars.txt"), 1);
    EXPECT_EQ(star_count, 3);
    EXPECT_EQ(star_table[2].name, c.second);

    // A whole run: one link to the first, two to the second, each reported by its own name.
    const std::string films = with_marker("[A] Yund " + c.first + " [B] " + c.first + " " + c.second + "\n");
    const ToolRun run = run_tool({path_with(films), path_with(c.second + "\n" + c.first + "\n")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(report_part(run.output), report_header("Yund") + "yund (" + c.second + ") = 2\n" + padded_title("[B]") +
                                           " (2)\t*" + c.first + "\t+" + c.second + "\n" + padded_title("[A]") +
                                           " (1)\t*Yund\t+" + c.first + "\n\nyund (" + c.first + ") = 1\n" +
                                           padded_title("[A]") + " (1)\t*Yund\t+" + c.first + "\n\n");
  }
}

TEST(InternStar, NameBytesCompareWholeAtEveryLength) {
  // Each side in storage of exactly its bytes, so a read past them is caught
  // under AddressSanitizer; one byte changed at every place of every length
  // the word-wise comparison treats differently, and past them.
  for (size_t length = 0; length <= 70; ++length) {
    std::unique_ptr<char[]> a(new char[length > 0 ? length : 1]);
    std::unique_ptr<char[]> b(new char[length > 0 ? length : 1]);
    for (size_t at = 0; at < length; ++at) a[at] = b[at] = static_cast<char>('A' + (at * 7) % 26);
    EXPECT_TRUE(same_name_bytes(a.get(), b.get(), length)) << length;
    for (size_t at = 0; at < length; ++at) {
      b[at] ^= 0x20;
      EXPECT_FALSE(same_name_bytes(a.get(), b.get(), length)) << "length " << length << ", byte " << at;
      b[at] ^= 0x20;
    }
  }
}

TEST(InternStar, EveryNameIsFoundAgainAfterTheIndexGrows) {
  // Enough names for the index to double in the fixed storage, into storage
  // of its own, and then in place several times; some longer than a slot
  // holds. Every name, looked up once more, is its own star still.
  constexpr int NAMES = 300000;
  // Some names are longer than a slot holds, and some are 23, 24 or 25 bytes
  // long: a slot holds the whole of the first two and the head of the last.
  const auto name_of = [](int i) {
    std::string name = "Star" + std::to_string(int64_t{i} * 7919 % NAMES);
    if (i % 5 == 0) name += "_with_a_name_longer_than_an_index_slot_holds";
    if (i % 5 == 1) name.resize(static_cast<size_t>(SLOT_NAME_BYTES - 1 + i / 5 % 3), '_');
    return name;
  };
  reset_tables(nullptr);
  for (int i = 0; i < NAMES; ++i) ASSERT_EQ(intern_star(name_of(i).c_str(), "film file", "films.txt"), i + 1) << i;
  for (int i = 0; i < NAMES; ++i) ASSERT_EQ(intern_star(name_of(i).c_str(), "stars file", "stars.txt"), i + 1) << i;
  EXPECT_EQ(star_count, NAMES + 1);
  reset_tables(nullptr);
}

TEST(InternStar, ARunThatWrapsPastTheLastSlotSurvivesTheIndexGrowingInPlace) {
  // At 65,536 slots the index grows in place (where storage can grow so)
  // once 32,768 stars are in. Two names filed first at the last slot and
  // wrapping to slot 0, which the doubled index files at its last slot and
  // at the old last one: refiled in slot order, the one at slot 0 would pass
  // over the other before it moves, and be lost.
  constexpr uint64_t HALF = 65536;
  const auto home = [](const std::string& name) { return star_name_hash(name.data(), name.size()) & (2 * HALF - 1); };
  const auto name_with_home = [&home](const char* stem, uint64_t wanted) {
    for (int i = 0;; ++i) {
      const std::string name = stem + std::to_string(i);
      if (home(name) == wanted) return name;
    }
  };
  const std::string moving = name_with_home("Moving", 2 * HALF - 1);
  const std::string staying = name_with_home("Staying", HALF - 1);
  // Filler names never filed near either end of the index.
  int next_filler = 0;
  const auto fill_to = [&](int32_t stars) {
    while (star_count < stars) {
      const std::string name = "Filler" + std::to_string(next_filler++);
      const uint64_t slot = home(name) & (HALF - 1);
      if (slot < 64 || slot >= HALF - 64) continue;
      intern_star(name.c_str(), "film file", "films.txt");
    }
  };
  reset_tables(nullptr);
  fill_to(HALF / 4 + 1);
  ASSERT_EQ(star_index_size, HALF);
  const int32_t moving_star = intern_star(moving.c_str(), "film file", "films.txt");
  const int32_t staying_star = intern_star(staying.c_str(), "film file", "films.txt");
  ASSERT_EQ(star_index[HALF - 1].entry & 0xFFFFFFFF, static_cast<uint64_t>(moving_star) + 1);
  ASSERT_EQ(star_index[0].entry & 0xFFFFFFFF, static_cast<uint64_t>(staying_star) + 1);
  fill_to(HALF / 2 + 1);
  ASSERT_EQ(star_index_size, 2 * HALF);
  EXPECT_EQ(intern_star(moving.c_str(), "stars file", "stars.txt"), moving_star);
  EXPECT_EQ(intern_star(staying.c_str(), "stars file", "stars.txt"), staying_star);
  // The next run in the same process (the tests', the fuzz target's) has
  // nothing set aside: its index grows in place with its own stars alone,
  // and the two names are new to it.
  reset_tables(nullptr);
  fill_to(HALF / 2 + 1);
  ASSERT_EQ(star_index_size, 2 * HALF);
  EXPECT_EQ(intern_star(moving.c_str(), "film file", "films.txt"), static_cast<int32_t>(HALF / 2 + 1));
  EXPECT_EQ(intern_star(staying.c_str(), "film file", "films.txt"), static_cast<int32_t>(HALF / 2 + 2));
  reset_tables(nullptr);
}

TEST(InternStar, ANameAsLongAsTheLengthFieldHoldsIsNoLongerNamesPrefix) {
  // A slot's length field holds lengths up to 2^22 - 2; from 2^22 - 1 on it
  // says only "this long or longer", so two such names are told apart by
  // their lengths in full too. The longer name's last bytes are chosen so
  // that both are filed at one slot of the first index with one tag, and
  // the shorter one is all of the longer one's bytes but its last nine.
  constexpr size_t FIELD_MOST = (size_t{1} << 22) - 1;
  const std::string longer = std::string(FIELD_MOST + 1, 'a') + "HDAEBAAA";
  const std::string shorter(FIELD_MOST, 'a');
  const uint64_t longer_hash = star_name_hash(longer.data(), longer.size());
  const uint64_t shorter_hash = star_name_hash(shorter.data(), shorter.size());
  ASSERT_EQ(longer_hash & (FIRST_STAR_INDEX_SIZE - 1), shorter_hash & (FIRST_STAR_INDEX_SIZE - 1));
  ASSERT_EQ(longer_hash >> 54, shorter_hash >> 54);
  reset_tables(nullptr);
  EXPECT_EQ(intern_star_bytes(longer.data(), longer.size(), "film file", "films.txt"), 1);
  EXPECT_EQ(intern_star_bytes(shorter.data(), shorter.size(), "stars file", "stars.txt"), 2);
  EXPECT_EQ(intern_star_bytes(longer.data(), longer.size(), "stars file", "stars.txt"), 1);
  EXPECT_EQ(star_count, 3);
  reset_tables(nullptr);
}

TEST(InternStar, ALongerNameIsNotComparedPastAShorterStoredCopy) {
  // The same pair the other way round: the shorter name is stored first, at
  // the very end of the fixed name arena, so that a comparison of the longer
  // name's bytes with it before the lengths would read past the arena (which
  // AddressSanitizer reports; elsewhere it may fault where a copy ends its
  // storage).
  constexpr size_t FIELD_MOST = (size_t{1} << 22) - 1;
  const std::string longer = std::string(FIELD_MOST + 1, 'a') + "HDAEBAAA";
  const std::string shorter(FIELD_MOST, 'a');
  const std::string filler(static_cast<size_t>(NAME_ARENA_SIZE) - (shorter.size() + 1) - 1, 'f');
  reset_tables(nullptr);
  EXPECT_EQ(intern_star_bytes(filler.data(), filler.size(), "film file", "films.txt"), 1);
  EXPECT_EQ(intern_star_bytes(shorter.data(), shorter.size(), "film file", "films.txt"), 2);
  ASSERT_EQ(star_table[2].name + shorter.size() + 1, name_arena + NAME_ARENA_SIZE);
  EXPECT_EQ(intern_star_bytes(longer.data(), longer.size(), "stars file", "stars.txt"), 3);
  EXPECT_EQ(intern_star_bytes(shorter.data(), shorter.size(), "stars file", "stars.txt"), 2);
  reset_tables(nullptr);
}

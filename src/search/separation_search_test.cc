#include "search/separation_search.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "driver/tables.h"

namespace {

// The stars of the queue in slot order, with their parent slots: "Yund<-1 Tamsu<0".
std::string describe_queue(int32_t slots) {
  std::string text;
  for (int32_t k = 0; k < slots; ++k) {
    text += std::string(k ? " " : "") + star_table[search_queue[k]].name + "<" + std::to_string(parent_slot[k]);
  }
  return text;
}

// The worked example of the README: Yund 0, Tamsu 1, Brono 2, Dorra 3, Kelvi 4,
// Pilgo 5, Wenne 6, Zarko 7.
const char EXAMPLE[] =
    "%%DATABASE\n[Orchid_Ferry] Yund Tamsu Brono\n[Lanterns_over_Dunmarrow_Bay] Brono Dorra\n"
    "[Tin_Meridian] Tamsu Kelvi\n[Marble_Kites]\n    Dorra Pilgo Kelvi\n[Ash_Kettle] Wenne Zarko\n"
    "[Quiet_Gazebo] Tamsu Yund\n";

}  // namespace

TEST(RunSearch, VisitsBreadthFirstInIndexOrder) {
  load_inputs(EXAMPLE, "Pilgo\nZarko\nHulle\n");
  run_search();
  EXPECT_EQ(describe_queue(6), "Yund<-1 Tamsu<0 Brono<0 Kelvi<1 Dorra<2 Pilgo<3");
  EXPECT_EQ(link_at(5, 5), -5);         // Pilgo reached at slot 5
  EXPECT_EQ(link_at(0, 0), 0);
  EXPECT_EQ(link_at(3, 3), -1);         // Dorra is no target: her diagonal is untouched
  EXPECT_EQ(star_table[7].mark, MARK_TARGET);  // Zarko: no chain
  EXPECT_EQ(star_table[8].mark, MARK_TARGET);  // Hulle: in no film
  EXPECT_EQ(star_table[6].mark, MARK_KNOWN);   // Wenne: nobody asked, not reached
}

TEST(RunSearch, StopsOnceTheLastPendingTargetIsReached) {
  load_inputs(EXAMPLE, "Tamsu\n");
  run_search();
  EXPECT_EQ(link_at(1, 1), -1);  // slot 1: the same value as the reset, but the mark says reached
  EXPECT_EQ(star_table[1].mark, MARK_DONE);
  EXPECT_EQ(star_table[2].mark, MARK_KNOWN);  // Brono, next in the scan, left unvisited
  EXPECT_EQ(pending_targets, 0);
}

TEST(RunSearch, EqualDistanceTargetsComeBeforeFartherStars) {
  load_inputs(EXAMPLE, "Kelvi\nDorra\n");
  run_search();
  EXPECT_EQ(describe_queue(5), "Yund<-1 Tamsu<0 Brono<0 Kelvi<1 Dorra<2");
  EXPECT_EQ(star_table[5].mark, MARK_KNOWN);  // Pilgo, one link farther, never reached
}

TEST(RunSearch, ACentreInNoFilmReachesNobody) {
  load_inputs(EXAMPLE, "Tamsu\nNobody\n", "Nobody");
  run_search();
  EXPECT_EQ(star_table[0].mark, MARK_DONE);
  EXPECT_EQ(star_table[2].mark, MARK_TARGET);  // Tamsu; Yund is star 1 here
  EXPECT_EQ(link_at(0, 0), 0);
}

// Expanding the centre over the film lists meets many stars at once, through
// two films, in neither index order nor file order: the queue takes them in
// ascending index all the same, each linked by the last film holding it and
// the centre. The counts reach each way of ordering the met stars: a few, a
// few past the count from which digits order them, and enough for an index
// span of several digits.
TEST(RunSearch, ManyStarsMetAtOnceOverTheFilmListsComeInIndexOrder) {
  // S<first> to S<first + met - 1> are met at once, by few (an insertion
  // sort) or many (a digit sort of the indices above the lowest; from 200,
  // they cross a power of two).
  for (const auto& [first, met] : {std::pair{1, 100}, std::pair{1, 130}, std::pair{1, 5000}, std::pair{200, 151}}) {
    SCOPED_TRACE(testing::Message() << first << " " << met);
    const int last = first + met - 1;
    // [Intro] gives S1 to S<last> their indices 1 to last; [Wide] casts the
    // centre with the met ones in a scrambled order, [Late] with every third
    // of them, from the last down.
    std::string films = "%%DATABASE\n[Intro]";
    for (int k = 1; k <= last; ++k) films += " S" + std::to_string(k);
    films += "\n[Wide] Yund";
    for (int k = 0; k < met; ++k) films += " S" + std::to_string(int64_t{k} * 7919 % met + first);
    films += "\n[Late] Yund";
    for (int k = last; k >= first; --k) {
      if (k % 3 == 0) films += " S" + std::to_string(k);
    }
    films += "\n";
    {
      const SwitchesSet switches({.sparse_links = true});
      load_inputs(films, "S" + std::to_string(last) + "\n");
    }
    ASSERT_FALSE(dense_links);
    run_search();
    int wrong = 0;  // slots whose star, parent or linking film is not the expected one
    for (int32_t k = 1; k <= met; ++k) {
      const int32_t star = first + k - 1;
      const int32_t film = star % 3 == 0 ? 2 : 1;
      if (search_queue[k] != star || parent_slot[k] != 0 || link_film[k] != film) wrong += 1;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(target_slot[last], met);
    EXPECT_EQ(pending_targets, 0);
  }
}

// A star reached some slots into the queue, in thousands of films no
// expansion has gone through, meets every star of them, each linked by the
// last of them that holds it, whether the search lists those films ahead of
// the expansion (4000) or, past the room it has for that, goes through the
// star's whole film list (5000).
TEST(RunSearch, AStarInThousandsOfFilmsMeetsTheCastsOfAll) {
  for (const int films_of_hub : {4000, 5000}) {
    SCOPED_TRACE(films_of_hub);
    // [Link] gives C1 to C9 indices 1 to 9 and Hub 10, which the centre's
    // expansion puts in slot 10; film i of Hub's, [H<i>], brings in B<i>
    // and casts B<i - 1> again.
    std::string films = "%%DATABASE\n[Link] Yund C1 C2 C3 C4 C5 C6 C7 C8 C9 Hub\n";
    for (int i = 1; i <= films_of_hub; ++i) {
      films += "[H" + std::to_string(i) + "] Hub B" + std::to_string(i);
      if (i > 1) films += " B" + std::to_string(i - 1);
      films += "\n";
    }
    load_inputs(films, "B" + std::to_string(films_of_hub) + "\n");
    ASSERT_FALSE(dense_links);
    run_search();
    EXPECT_EQ(search_queue[10], 10);
    EXPECT_EQ(parent_slot[10], 0);
    int wrong = 0;  // slots of B stars whose star, parent or linking film is not the expected one
    for (int32_t i = 1; i <= films_of_hub; ++i) {
      const int32_t film = i < films_of_hub ? i + 1 : i;
      if (search_queue[10 + i] != 10 + i || parent_slot[10 + i] != 10 || link_film[10 + i] != film) wrong += 1;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pending_targets, 0);
  }
}

// The films listed ahead for a slot share one ring with those of the slots
// before it that are yet to be expanded: a slot whose films would overwrite
// theirs goes through its whole film list instead, and every star keeps the
// parent and the film it is reached through.
TEST(RunSearch, FilmsListedAheadNeverOverwriteThoseOfAnEarlierSlot) {
  // Hub (slot 10) has 4000 films listed ahead; Hub2 (slot 11) is listed next
  // with 200 more, past the ring's room. [Link] is film 0, [H<i>] film i,
  // [K<i>] film 4000 + i; B<i> is star 11 + i and D<i> star 4011 + i.
  std::string films = "%%DATABASE\n[Link] Yund C1 C2 C3 C4 C5 C6 C7 C8 C9 Hub Hub2\n";
  for (int i = 1; i <= 4000; ++i) {
    films += "[H" + std::to_string(i) + "] Hub B" + std::to_string(i);
    if (i > 1) films += " B" + std::to_string(i - 1);
    films += "\n";
  }
  for (int i = 1; i <= 200; ++i) films += "[K" + std::to_string(i) + "] Hub2 D" + std::to_string(i) + "\n";
  load_inputs(films, "D200\n");
  ASSERT_FALSE(dense_links);
  run_search();
  int wrong = 0;  // slots of B and D stars whose star, parent or linking film is not the expected one
  for (int32_t i = 1; i <= 4000; ++i) {
    const int32_t film = i < 4000 ? i + 1 : i;
    if (search_queue[11 + i] != 11 + i || parent_slot[11 + i] != 10 || link_film[11 + i] != film) wrong += 1;
  }
  for (int32_t i = 1; i <= 200; ++i) {
    if (search_queue[4011 + i] != 4011 + i || parent_slot[4011 + i] != 11 || link_film[4011 + i] != 4000 + i)
      wrong += 1;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(target_slot[4211], 4211);
  EXPECT_EQ(pending_targets, 0);
}

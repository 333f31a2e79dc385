#include "search/separation_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../tests/test_support.h"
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

/*
 * Checks the owning list TList with unique_ptr and with shared_ptr entries: the error raised for a
 * bad index, the order in which entries are released, and conditional deletion from a start index.
 * Logged makes releases visible, because its destructor appends its id to a log that the test
 * compares afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

namespace rupomo {
namespace {

// Records that note their own release.
struct Logged {
  // The log is held by reference, so it must outlive the records; the tests declare it before the
  // list for that reason.
  Logged(int id, std::vector<int>& log) : Id(id), Log(log) {}
  ~Logged() { Log.push_back(Id); }
  Logged(const Logged&) = delete;
  Logged& operator=(const Logged&) = delete;
  int Id;
  std::vector<int>& Log;
};

TEST(List, IndexOutsideRaisesErrorNamingTheIndex) {
  TList<int> list;
  list.Add(std::make_unique<int>(7));
  list.Add(std::make_unique<int>(8));
  // With two entries the valid indexes are 0 and 1, so -1 and 2 lie just outside; the extremes
  // would expose overflowing range arithmetic.
  for (std::int32_t index : {-1, 2, 3, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    try {
      list.Items(index);
      ADD_FAILURE() << "no error for " << index;
    } catch (const EListError& error) {
      EXPECT_EQ(error.Index, index);
      EXPECT_NE(std::string(error.what()).find(std::to_string(index)), std::string::npos) << error.what();
    }
    EXPECT_THROW(list.Delete(index), EListError);
  }
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(*list.Items(1), 8);
}

TEST(List, ReleasesFromTheLastIndexDown) {
  std::vector<int> log;
  {
    TList<Logged> list;
    for (int id = 0; id < 4; ++id) list.Add(std::make_unique<Logged>(id, log));
    list.Delete(1);
    EXPECT_EQ(log, std::vector<int>({1}));
  }
  // Delete(1) logged 1; leaving the scope then releases ids 3, 2 and 0, from the back.
  EXPECT_EQ(log, std::vector<int>({1, 3, 2, 0}));
}

TEST(List, DeleteIfKeepsOrderAndLeavesEarlierEntries) {
  std::vector<int> log;
  TList<Logged, std::shared_ptr<Logged>> list;
  for (int id = 0; id < 7; ++id) list.Add(std::make_shared<Logged>(id, log));
  // Entry 0 matches too, but lies before the first index examined.
  list.DeleteIf(1, [](const Logged& item) { return item.Id % 2 == 0; });
  std::vector<int> kept;
  for (std::int32_t i = 0; i < list.Count(); ++i) kept.push_back(list.Items(i)->Id);
  EXPECT_EQ(kept, std::vector<int>({0, 1, 3, 5}));
  // Sorted first, so the test does not depend on the order in which DeleteIf releases its matches.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, std::vector<int>({2, 4, 6}));
}

}  // namespace
}  // namespace rupomo

// The toolkit's arrays.
#include "ui/StdArrays.h"

#include <gtest/gtest.h>

namespace {

// Exercises a pointer array and a fixed-size record array through add, insert, remove, find and
// reads past the ends. The first hands back the very addresses it was given, while the second
// keeps its own copies, sized by its constructor argument.
TEST(StdArrays, PointersInOrderWithInsertAndRemove)
{
    ui::CStdPtrArray array;
    int a = 1, b = 2, c = 3;
    EXPECT_TRUE(array.IsEmpty());
    array.Add(&a);
    array.Add(&c);
    EXPECT_TRUE(array.InsertAt(1, &b));
    // The array holds three entries here, so index 5 is refused and the size stays 3.
    EXPECT_FALSE(array.InsertAt(5, &b));
    ASSERT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array[0], &a);
    EXPECT_EQ(array[1], &b);
    EXPECT_EQ(array.Find(&c), 2);
    EXPECT_TRUE(array.Remove(0));
    EXPECT_EQ(array[0], &b) << "the tail moves down";
    EXPECT_EQ(array.GetAt(7), nullptr);
    EXPECT_EQ(array.GetAt(-1), nullptr);
    EXPECT_FALSE(array.Remove(2));
    EXPECT_EQ(array.Find(&a), -1);
    // b and c remain, so 100 more entries make 102; repeated addresses are all kept.
    for (int i = 0; i < 100; ++i)
        array.Add(&a);
    EXPECT_EQ(array.GetSize(), 102);
}

TEST(StdArrays, RecordsAreCopied)
{
    struct Overlay {
        int left, top, right, bottom;
        unsigned char alpha;
    };
    ui::CStdValArray array(sizeof(Overlay));
    Overlay first { 1, 2, 3, 4, 100 };
    array.Add(&first);
    first.alpha = 7;
    Overlay second { 5, 6, 7, 8, 200 };
    array.Add(&second);
    ASSERT_EQ(array.GetSize(), 2);
    EXPECT_EQ(static_cast<Overlay*>(array.GetAt(0))->alpha, 100) << "a copy";
    EXPECT_TRUE(array.Remove(0));
    EXPECT_EQ(static_cast<Overlay*>(array.GetAt(0))->left, 5);
    EXPECT_EQ(array.GetAt(1), nullptr);
    array.Empty();
    EXPECT_TRUE(array.IsEmpty());
}

} // namespace

/*
 * Tests CStringArray, which copies a list of std::string into C strings of its own: an empty list
 * gives a null pointer and size zero, copies outlive the source list in order, and each copy ends
 * at an embedded NUL.
 */
#include "utils/CStringArray.h"

#include <gtest/gtest.h>

#include <cstring>

using Vantor::Utils::CStringArray;

TEST(CStringArray, EmptyListGivesNullDataAndZeroSize) {
    std::vector<std::string> names;
    CStringArray array(names);
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(array.data(), nullptr);
}

TEST(CStringArray, CopiesSurviveTheSourceListInOrder) {
    std::vector<std::string> names{"VK_KHR_swapchain", "second", "third"};
    CStringArray array(names);
    names[0] = "changed";
    names.clear();
    ASSERT_EQ(array.size(), 3u);
    EXPECT_STREQ(array.data()[0], "VK_KHR_swapchain");
    EXPECT_STREQ(array.data()[1], "second");
    EXPECT_STREQ(array.data()[2], "third");
}

TEST(CStringArray, CopyStopsAtEmbeddedNul) {
    // The explicit length keeps the NUL and "def" inside the std::string, so any cut comes from
    // the copy.
    std::vector<std::string> names{std::string("abc\0def", 7)};
    CStringArray array(names);
    EXPECT_EQ(std::strlen(array.data()[0]), 3u);
    EXPECT_STREQ(array.data()[0], "abc");
}

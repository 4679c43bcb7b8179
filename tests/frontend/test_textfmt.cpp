// The formatter of texts that carry numbers or names: the text is data, never a format.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "frontend/textfmt.h"

namespace {

std::string formatted(const char* item, std::initializer_list<TextArg> args, size_t size = 128) {
    char out[128];
    format_text_item(out, size, item, args);
    return out;
}

TEST(TextFormatTest, OnlyTheExpectedConversionsAreSubstituted) {
    struct Case {
        const char* item;
        std::string want;
    };
    const Case one_number[] = {
        {"Brightness %d", "Brightness 3"},
        {"%d%%", "3%"},
        {"%s %n %x %p %f %d", "%s %n %x %p %f 3"},  // another kind stays as written
        {"%d %d %d", "3 %d %d"},                    // past the arguments too
        {"%5d|", "    3|"},
        {"%05d", "00003"},
        {"%10d", "%10d"},                           // one width digit only
        {"%-5d", "%-5d"},
        {"%ld", "%ld"},
        {"100%", "100%"},
        {"%", "%"},
        {"", ""},
        {"no conversion", "no conversion"},
    };
    for (const Case& c : one_number) EXPECT_EQ(formatted(c.item, {3}), c.want) << c.item;
    EXPECT_EQ(formatted("Time %d:%02d", {1, 5}), "Time 1:05");
    EXPECT_EQ(formatted("%d", {INT_MIN}), "-2147483648");
    EXPECT_EQ(formatted("Cannot save %s", {"GAME1"}), "Cannot save GAME1");
    EXPECT_EQ(formatted("%s %d", {"A", 2}), "A 2");
    EXPECT_EQ(formatted("%d %s", {"A", 2}), "%d A");  // the name is no number: it waits for a %s
    EXPECT_EQ(formatted("[%4s]", {"ab"}), "[  ab]");
    EXPECT_EQ(formatted("%s", {static_cast<const char*>(nullptr)}), "");
    EXPECT_EQ(formatted(nullptr, {1}), "");
}

TEST(TextFormatTest, TheOutputIsCutToItsBufferAndAlwaysEnds) {
    EXPECT_EQ(formatted("Brightness %d", {3}, 8), "Brightn");
    EXPECT_EQ(formatted("%05d", {12345678}, 4), "123");
    EXPECT_EQ(formatted("%s%s", {"abcdef", "ghijkl"}, 10), "abcdefghi");
    EXPECT_EQ(formatted("x", {}, 1), "");
    char untouched = 'q';
    format_text_item(&untouched, 0, "abc", {});
    EXPECT_EQ(untouched, 'q');
}

}  // namespace

/*
 * Checks wildcard matching with a table of name and mask pairs, then with other wildcard
 * characters, a costly pattern and mask lists. A failing table row prints its pair.
 */
#include "foundation/masks.h"

#include <gtest/gtest.h>

#include <string>

using namespace rec;

TEST(Masks, WildcardTable) {
    struct Case {
        const char* Name;
        const char* Mask;
        bool CaseSensitive;
        bool Matches;
    };
    // For "abcbc" and "*bc" the first "bc" leaves text over, so the star must grow from "a" to
    // "abc" before the mask fits the whole name.
    const Case cases[] = {
        {"photo.JPG", "*.jpg", false, true},
        {"photo.JPG", "*.jpg", true, false},
        {"photo.jpg", "*.jpg", true, true},
        {"photo.jpg", "photo.???", true, true},
        {"photo.jp", "photo.???", true, false},
        {"photo.jpeg", "photo.???", true, false},
        {"", "*", true, true},
        {"", "", true, true},
        {"", "?", true, false},
        {"a", "", true, false},
        {"abc", "abc*", true, true},
        {"abc", "abc**", true, true},
        {"abc", "a*c", true, true},
        {"ac", "a*c", true, true},
        {"abcbc", "*bc", true, true},
        {"abcbd", "*bc", true, false},
        {"mississippi", "*sip*", true, true},
        {"mississippi", "m*iss*p", true, false},
        {"mississippi", "m*iss*p?i", true, true},
        {"\xc3\x84pfel.txt", "?pfel.*", true, true},  // one character, two bytes
        {"\xc3\xa4pfel", "\xc3\x84PFEL", false, true},  // whatever the locale
        {"\xc3\xa4pfel", "\xc3\x84pfel", true, false},
        {"\xd0\xb4\xc5\x82\xce\xb1", "\xd0\x94\xc5\x81\xce\x91", false, true},  // Cyrillic, Latin-A, Greek
        {"file*x", "file*", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.Name, c.Mask, U'?', c.CaseSensitive, U'*'), c.Matches) << c.Name << " ~ " << c.Mask;
    EXPECT_TRUE(MatchesMask("a.b", "a%b", U'%', true, U'#'));   // other wildcard characters
    EXPECT_TRUE(MatchesMask("a?b", "a?b", U'%', true, U'#'));   // '?' is then literal
    EXPECT_FALSE(MatchesMask("axb", "a?b", U'%', true, U'#'));
}

TEST(Masks, ManyStarsStayFast) {
    // The name holds no 'b', so trying every split among ten stars would explode. The matcher lets
    // only the last star grow and gives up at the end of the name.
    const std::string name(5000, 'a');
    EXPECT_FALSE(MatchesMask(name, "*a*a*a*a*a*a*a*a*a*b", U'?', true, U'*'));
}

TEST(Masks, MaskListInOrder) {
    const std::vector<std::string> masks = {"*.doc", "*.TXT"};
    // "*.doc" fails first; "*.TXT" then fits because case is ignored.
    EXPECT_TRUE(MatchesMaskList("notes.txt", masks, U'?', false, U'*'));
    EXPECT_FALSE(MatchesMaskList("notes.txt", masks, U'?', true, U'*'));
    // An empty list matches nothing.
    EXPECT_FALSE(MatchesMaskList("notes.txt", {}, U'?', false, U'*'));
}

#include "people/PasswordCipher.h"

#include <gtest/gtest.h>

namespace quorvel::people {
namespace {

TEST(PasswordCipher, ShiftsByTheKeyInTurnAndWraps) {
    // Fifth character uses the first key character again; 0xFF + '1' wraps to a small byte.
    const std::string key = "1234";
    const std::string text = std::string("AAAAA") + '\xFF';
    const std::string e = EncipherPassword(text, key);
    ASSERT_EQ(e.size(), text.size());
    EXPECT_EQ(e[0], 'A' + '1');
    EXPECT_EQ(e[3], 'A' + '4');
    EXPECT_EQ(e[4], 'A' + '1');
    EXPECT_EQ(static_cast<unsigned char>(e[5]), (0xFF + '2') % 256);
    EXPECT_EQ(EncipherPassword("", key), "");
    EXPECT_EQ(EncipherPassword("abc", ""), "");
}

TEST(PasswordCipher, DecipherInvertsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(DecipherPassword(EncipherPassword(all, "7391"), "7391"), all);
}

TEST(PasswordCipher, StoredTextGoesThroughTheWesternCodePage) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string stored = CodePageToUtf8(all);
    EXPECT_EQ(CodePageToUtf8("\x80"), "\xE2\x82\xAC"); // the euro sign
    EXPECT_EQ(StoredTextToCodePage(stored), all);
    // Not UTF-8, or outside the code page: taken as raw bytes.
    EXPECT_EQ(StoredTextToCodePage("\xFF\x41"), "\xFF\x41");
    EXPECT_EQ(StoredTextToCodePage("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
}

} // namespace
} // namespace quorvel::people

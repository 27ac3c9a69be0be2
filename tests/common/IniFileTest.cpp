/*
 * Exercises IniFile, which reads and writes an INI file by section and key, matched without regard
 * to case. Writes change only the affected lines. They keep comments, line endings, spacing, key
 * spelling and a leading byte order mark. New keys go at the end of their section and new sections
 * at the end of the file. Failed or layout-breaking writes throw IniWriteError and leave the file
 * unchanged. Reads are bounded: values are cut at kMaxValueLength, and only the first
 * kMaxFileBytes are parsed, with larger files refused for rewriting. RewriteRefusal reports
 * beforehand why a write cannot succeed.
 */
#include "common/IniFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quorvel;
using quorvel::test::TempDir;

TEST(IniFile, ReadsValuesByTheEncodingRules) {
    TempDir dir;
    dir.write("c.ini", "[Configuration]\n"
                       "dec=42\nneg=-7\nplus=+5\nhex=0x1F\nHEX=0X1f\nallbits=0xFFFFFFFF\n"
                       "spaced =  12  \njunk=12abc\nempty=\nbig=99999999999\nhexjunk=0xZZ\n"
                       "real=2.5\nexp=1e2\ncomma=2,5\nnan=nan\nreal_int=3\n"
                       "yes=yes\nfive=5\nzero=0\n"
                       "text= C:\\quorvel\\In\\ \n");
    // Integers may be signed decimal or hexadecimal with a 0x or 0X prefix, with surrounding
    // spaces trimmed. 0xFFFFFFFF wraps to -1. Trailing junk, an empty value, an out-of-range
    // number, bad hex digits or a missing key all give the default, 99. "Hex" finds the "HEX" line
    // by case-insensitive lookup.
    IniFile ini(dir.file("c.ini"));
    struct IntCase {
        const char* key;
        int expected;
    } ints[] = {{"dec", 42},   {"neg", -7},     {"plus", 5},     {"hex", 31},
                {"Hex", 31},   {"allbits", -1}, {"spaced", 12},  {"junk", 99},
                {"empty", 99}, {"big", 99},     {"hexjunk", 99}, {"missing", 99}};
    for (const auto& c : ints)
        EXPECT_EQ(ini.ReadInteger("configuration", c.key, 99), c.expected) << c.key;

    struct RealCase {
        const char* key;
        double expected;
    } reals[] = {{"real", 2.5}, {"exp", 100}, {"comma", -1}, {"nan", -1}, {"real_int", 3}};
    // "2.5", "1e2" (100) and "3" parse. A comma decimal and "nan" give the default -1.
    for (const auto& c : reals)
        EXPECT_EQ(ini.ReadFloat("Configuration", c.key, -1), c.expected) << c.key;

    // ReadBool reads an integer, so nonzero is true and zero is false.
    EXPECT_TRUE(ini.ReadBool("Configuration", "five", false));
    EXPECT_FALSE(ini.ReadBool("Configuration", "zero", true));
    EXPECT_TRUE(ini.ReadBool("Configuration", "yes", true)); // not an integer: the default
    EXPECT_FALSE(ini.ReadBool("Configuration", "yes", false));
    // Surrounding spaces are trimmed from the value, but its backslashes are kept as written.
    EXPECT_EQ(ini.ReadString("CONFIGURATION", "TEXT", ""), "C:\\quorvel\\In\\");
    EXPECT_EQ(ini.ReadString("Other", "text", "def"), "def");
}

TEST(IniFile, WritesGoStraightToTheFileAndKeepEverythingElse) {
    TempDir dir;
    const std::string original = "; site notes\r\n"
                                 "[Configuration]\r\n"
                                 "  Printer = Ticket  \r\n"
                                 "useShutdownLogic=0\r\n"
                                 "\r\n"
                                 "; logger below\r\n"
                                 "[Logger]\r\n"
                                 "IOLoggerEnabled=1";
    dir.write("c.ini", original);
    IniFile ini(dir.file("c.ini"));
    // The existing "useShutdownLogic" line keeps its spelling and gets value 1. The new key goes
    // right after the section's last key, before the blank line and comment. The unterminated last
    // line gains "\r\n", and the new section is appended with CRLF endings.
    ini.WriteBool("Configuration", "UseShutdownLogic", true);
    ini.WriteFloat("Configuration", "AmbientPressureLimit", 2.5);
    ini.WriteString("Logger", "StateLoggerEnabled", "0");
    ini.WriteInteger("PremadeNotes", "Count", 2);
    EXPECT_EQ(dir.read("c.ini"), "; site notes\r\n"
                                 "[Configuration]\r\n"
                                 "  Printer = Ticket  \r\n"
                                 "useShutdownLogic=1\r\n"
                                 "AmbientPressureLimit=2.5\r\n"
                                 "\r\n"
                                 "; logger below\r\n"
                                 "[Logger]\r\n"
                                 "IOLoggerEnabled=1\r\n"
                                 "StateLoggerEnabled=0\r\n"
                                 "[PremadeNotes]\r\n"
                                 "Count=2\r\n");
    // A fresh object sees the writes: nothing is cached between uses.
    EXPECT_TRUE(IniFile(dir.file("c.ini")).ReadBool("configuration", "useshutdownlogic", false));
    // No content is left in a c.ini.tmp file after the writes.
    EXPECT_FALSE(dir.read("c.ini.tmp").size());

    ini.WriteFloat("Configuration", "Small", 0.1);
    ini.WriteFloat("Configuration", "Third", 1.0 / 3);
    // 0.1 is written as "0.1" and 1/3 with 15 significant digits.
    EXPECT_EQ(ini.ReadString("Configuration", "Small", ""), "0.1");
    EXPECT_EQ(ini.ReadString("Configuration", "Third", ""), "0.333333333333333");
}

TEST(IniFile, DeletesKeysAndErasesSections) {
    TempDir dir;
    dir.write("c.ini", "[A]\nk=1\nK=2\nx=3\n[SmartValveControl]\na=1\nb=2\n[a]\nk=4\n[B]\ny=1\n");
    IniFile ini(dir.file("c.ini"));
    EXPECT_TRUE(ini.SectionExists("smartvalvecontrol"));
    EXPECT_TRUE(ini.ValueExists("A", "k"));
    // All three k lines go: "k" and "K" in [A], and "k" in the later [a] section, which matches by
    // case. The emptied [a] header stays.
    ini.DeleteKey("a", "k");
    EXPECT_FALSE(ini.ValueExists("A", "k"));
    ini.EraseSection("SMARTVALVECONTROL");
    EXPECT_FALSE(ini.SectionExists("SmartValveControl"));
    EXPECT_EQ(dir.read("c.ini"), "[A]\nx=3\n[a]\n[B]\ny=1\n");
    // Nothing to delete: the file is left as it is (and a missing file is not created).
    ini.DeleteKey("Nope", "k");
    // None of these calls create the missing file, and its reads come back empty.
    IniFile none(dir.file("none.ini"));
    none.EraseSection("A");
    none.DeleteKey("A", "k");
    EXPECT_FALSE(none.SectionExists("A"));
    EXPECT_EQ(none.ReadSection("A").size(), 0u);
}

TEST(IniFile, ReadOrCreateWritesOnlyWhatIsMissing) {
    TempDir dir;
    dir.write("c.ini", "[Configuration]\nTextPrinterCharPerLine=12\nAir=junk\n");
    IniFile ini(dir.file("c.ini"));
    // An existing value is returned and left alone.
    EXPECT_EQ(ini.ReadStringOrCreate("Configuration", "textprintercharperline", "24"), "12");
    // "junk" is not an integer, so the default 0 is returned, yet the line is not overwritten.
    EXPECT_EQ(ini.ReadIntegerOrCreate("Configuration", "Air", 0), 0);
    EXPECT_EQ(ini.ReadIntegerOrCreate("Configuration", "AirBreakAcknowledgementRequired", 0), 0);
    EXPECT_EQ(ini.ReadStringOrCreate("New", "Key", "v"), "v");
    EXPECT_EQ(dir.read("c.ini"), "[Configuration]\nTextPrinterCharPerLine=12\nAir=junk\n"
                                 "AirBreakAcknowledgementRequired=0\n[New]\nKey=v\n");
}

TEST(IniFile, RefusedWritesThrowTheSystemMessage) {
    TempDir dir;
    const std::string path = dir.file("missing-folder/Configuration.ini");
    IniFile ini(path);
    // A write into a folder that does not exist throws with the message "Unable to write to" plus
    // the path.
    try {
        ini.WriteString("Configuration", "SN", "1");
        FAIL() << "no error";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    // Names and values that would break the file's layout are refused, the file unchanged.
    dir.write("c.ini", "[A]\nk=1\n");
    IniFile good(dir.file("c.ini"));
    struct Bad {
        const char *section, *key, *value;
    } bad[] = {{"A", "k", "1\n[B]"}, {"A]", "k", "1"}, {"A", "k=x", "1"}, {"", "k", "1"},
               {"A", "", "1"},       {"A", " k", "1"}, {"A", "k\r", "1"}};
    for (const auto& b : bad)
        EXPECT_THROW(good.WriteString(b.section, b.key, b.value), IniWriteError) << b.key;
    EXPECT_EQ(dir.read("c.ini"), "[A]\nk=1\n");
}

TEST(IniFile, LongBinaryAndHugeFilesAreReadDefensively) {
    TempDir dir;
    const std::string longValue(3000, 'x');
    std::string utf8Value(2046, 'a');
    utf8Value += "\xC3\xA9\xC3\xA9"; // "é" straddles the read limit
    // The value holds 2046 'a' bytes and then two 2-byte characters. The read gives back only the
    // 'a' bytes, so the split character is dropped whole rather than cut in half.
    dir.write("long.ini", "\xEF\xBB\xBF[S]\nlong=" + longValue + "\nutf=" + utf8Value + "\n");
    IniFile ini(dir.file("long.ini"));
    EXPECT_EQ(ini.ReadString("S", "long", "").size(), IniFile::kMaxValueLength);
    EXPECT_EQ(ini.ReadString("S", "utf", ""), std::string(2046, 'a'));
    ini.WriteString("S", "k", "v");
    // A rewrite keeps the leading byte order mark.
    EXPECT_EQ(dir.read("long.ini").substr(0, 7), "\xEF\xBB\xBF[S]\n");

    std::string binary;
    // 70000 non-text bytes come before the section, and [S] is still found and rewritten.
    for (int i = 0; i < 70000; ++i)
        binary += static_cast<char>((i * 7919) % 256);
    dir.write("bin.ini", binary + "\n[S]\nk=5\n");
    IniFile bin(dir.file("bin.ini"));
    EXPECT_EQ(bin.ReadInteger("S", "k", 0), 5);
    bin.WriteInteger("S", "k", 6);
    EXPECT_EQ(bin.ReadInteger("S", "k", 0), 6);

    // Beyond the parse limit: the beginning is read, a rewrite that would lose the rest is
    // refused.
    std::string huge = "[S]\nk=1\n";
    // This padding puts [T] past the parse limit, so [T] reads as the default while [S] near the
    // start is still read.
    huge += std::string(IniFile::kMaxFileBytes, '\n');
    huge += "[T]\nk=2\n";
    dir.write("huge.ini", huge);
    IniFile big(dir.file("huge.ini"));
    EXPECT_EQ(big.ReadInteger("S", "k", 0), 1);
    EXPECT_EQ(big.ReadInteger("T", "k", 0), 0);
    EXPECT_THROW(big.WriteInteger("S", "k", 3), IniWriteError);
    // The refused write leaves the file at its full size.
    EXPECT_EQ(dir.read("huge.ini").size(), huge.size());
}

TEST(IniFile, SaysBeforehandWhenNoWriteCanSucceed) {
    TempDir dir;
    dir.write("small.ini", "[S]\nk=1\n");
    // An empty string means no refusal, for an absent file too.
    EXPECT_EQ(IniFile(dir.file("small.ini")).RewriteRefusal(), "");
    EXPECT_EQ(IniFile(dir.file("absent.ini")).RewriteRefusal(), "");

    // A run must not start when its restore information cannot be written.
    dir.write("huge.ini", "[S]\nk=1\n" + std::string(IniFile::kMaxFileBytes, ';') + "\n");
    EXPECT_EQ(IniFile(dir.file("huge.ini")).RewriteRefusal(),
              dir.file("huge.ini") + " is larger than 1 MiB and is not rewritten");

    // A FIFO in place of the file neither hangs a reader nor takes a write.
    ASSERT_EQ(::mkfifo(dir.file("Configuration.ini").c_str(), 0600), 0);
    IniFile fifo(dir.file("Configuration.ini"));
    // Reading the FIFO returns the default without blocking.
    EXPECT_EQ(fifo.ReadInteger("Configuration", "SystemType", 7), 7);
    EXPECT_EQ(fifo.RewriteRefusal(),
              dir.file("Configuration.ini") + " is not a regular file and is not written");
    EXPECT_THROW(fifo.WriteInteger("Run Info", "RunNo", 12), IniWriteError);
}

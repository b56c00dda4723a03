/*
 * Pins the behaviour of the compression hooks, the cipher table, enciphered INI files and the
 * start-up load of the application's configuration. Saving puts a header line before the text,
 * passes it through the compress hook and then the cipher; loading undoes this in reverse and
 * refuses text with another header. The table, its settings and the hooks are process-wide, so the
 * fixture resets them around each test. Tests that need working ciphers have to install them
 * first, and a file reads back only under settings that match those it was saved with.
 */
#include "config/ApplicationIni.h"
#include "config/CompressBuffer.h"
#include "config/INIFile.h"
#include "config/INIFileWin32.h"
#include "config/IniCipherTable.h"

#include "ConfigTestSupport.h"

#include <QByteArray>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>

using configtest::CapturedLog;
using configtest::ScratchDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The buffers returned by the hooks are released with std::free, so a plain unique_ptr, which uses
// delete, would not match them.
struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

// A null buffer counts as zero bytes whatever count says, so a refused call compares as an empty
// string and not as a read through null.
std::string bytesOf(const Buffer& buffer, std::size_t count)
{
    return std::string(reinterpret_cast<const char*>(buffer.get()), buffer ? count : 0);
}

std::string randomBytes(std::size_t n, unsigned seed)
{
    // The standard fixes the output of mt19937 for a given seed, so the same bytes come back in
    // each run and a failure can be repeated.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

INIFile sample()
{
    INIFile ini;
    // Holds a variable reference, a value with an equals sign of its own and keys inside and
    // outside sections, so comparing entries() after a round trip notices damage to any of these.
    std::istringstream in("ROOT = /opt\n[S]\nK = ${ROOT}/v\nL_0 = a = b\n[NETWORK]\nACTIVE = 1\n");
    ini.loadFromStream(in);
    return ini;
}

// Every test starts and ends with the do-nothing table and default settings,
// whatever ran before in the same process.
class IniCipher : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        restoreDoNothingIniCiphers();
        iniCipherSettings() = IniCipherSettings();
        // One test sets both hooks to null, so they have to be put back here or later tests would
        // save uncompressed text.
        iniCompressHook = &compressBuffer;
        iniUncompressHook = &uncompressBuffer;
    }
};

} // namespace

// ---------------------------------------------------------------- compression hooks

TEST_F(IniCipher, CompressBufferUsesTheToolkitFormat)
{
    std::string text = "HEADER\nA = 1\n" + std::string(1000, 'x');
    std::size_t count = text.size();
    // count is both input and output: it goes in as the length of the text and comes back as the
    // length of the compressed buffer, which the next checks rely on.
    Buffer compressed(compressBuffer(reinterpret_cast<const unsigned char*>(text.data()), count));
    ASSERT_TRUE(compressed);
    ASSERT_LT(count, text.size());
    // A big-endian length word, then what qUncompress reads back.
    const unsigned char* p = compressed.get();
    // The text has 13 + 1000 = 1013 bytes, which is 0x3F5, so the four bytes are 0, 0, 3 and 0xF5.
    EXPECT_EQ((std::size_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3], text.size());
    QByteArray viaToolkit = qUncompress(p, static_cast<int>(count));
    EXPECT_EQ(viaToolkit.toStdString(), text);
    // The output must equal the toolkit's at level 9 byte for byte, so changing the level or the
    // framing breaks this check even if the data still unpacks.
    EXPECT_EQ(bytesOf(compressed, count), qCompress(QByteArray::fromStdString(text), 9).toStdString());

    std::size_t back = count;
    Buffer restored(uncompressBuffer(compressed.get(), back));
    EXPECT_EQ(bytesOf(restored, back), text);
}

TEST_F(IniCipher, UncompressBufferRefusesBrokenInputWithoutLargeAllocations)
{
    // The random half hardly compresses, which keeps the stream long enough for the cut and the
    // flipped byte in its middle to hit real data.
    std::string text = randomBytes(5000, 1) + std::string(5000, 'a');
    QByteArray good = qCompress(QByteArray::fromStdString(text), 9);
    // Overwrites just the big-endian length word and leaves the compressed stream intact, so the
    // declared length is the sole thing wrong in these cases.
    auto withLength = [&](std::uint32_t declared) {
        std::string s = good.toStdString();
        s[0] = static_cast<char>(declared >> 24);
        s[1] = static_cast<char>(declared >> 16);
        s[2] = static_cast<char>(declared >> 8);
        s[3] = static_cast<char>(declared);
        return s;
    };
    std::string flipped = good.toStdString();
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x55);

    // The text has 10000 bytes, so the two near misses declare 9999 and 10001. The declared length
    // must match exactly; being large enough isn't sufficient.
    const std::pair<const char*, std::string> cases[] = {
        { "empty", std::string() },
        { "length word only", good.left(4).toStdString() },
        { "truncated", good.left(good.size() / 2).toStdString() },
        { "last byte missing", good.left(good.size() - 1).toStdString() },
        { "flipped byte", flipped },
        { "random bytes", randomBytes(4096, 2) },
        { "declares 4 GiB", withLength(0xFFFFFFFFu) },
        { "declares 200 MiB", withLength(200u << 20) },
        { "declares one byte too few", withLength(static_cast<std::uint32_t>(text.size() - 1)) },
        { "declares one byte too many", withLength(static_cast<std::uint32_t>(text.size() + 1)) },
        { "declares zero", withLength(0) },
    };
    for (const auto& c : cases) {
        std::size_t count = c.second.size();
        Buffer out(uncompressBuffer(reinterpret_cast<const unsigned char*>(c.second.data()), count));
        EXPECT_FALSE(out) << c.first;
        // A refusal also sets the length to zero, so a caller that looks at count alone doesn't
        // take the input length for a result.
        EXPECT_EQ(count, 0u) << c.first;
    }
}

TEST_F(IniCipher, StreamLongerThanItsDeclaredLengthIsRefused)
{
    // 8 MiB of zeros compress to a few KiB. Declared as 1 MiB, the toolkit
    // alone would keep doubling its buffer; the check refuses it first.
    std::string zeros(8u << 20, '\0');
    QByteArray bomb = qCompress(QByteArray::fromStdString(zeros), 9);
    // The bytes 00 10 00 00 declare 0x100000, or 1048576 bytes, while the stream unpacks to
    // 8388608.
    bomb[0] = 0;
    bomb[1] = 0x10;
    bomb[2] = 0;
    bomb[3] = 0;
    std::size_t count = static_cast<std::size_t>(bomb.size());
    EXPECT_FALSE(Buffer(uncompressBuffer(reinterpret_cast<const unsigned char*>(bomb.constData()), count)));
    EXPECT_EQ(count, 0u);
}

// ---------------------------------------------------------------- cipher table

TEST_F(IniCipher, TableDoesNothingUntilInstalled)
{
    EXPECT_FALSE(iniCiphersInstalled());
    std::string data = "some bytes";
    // Before installation the entries can already be called and leave their data alone, so callers
    // need no check for an empty table.
    iniCipherTable.pair1.encode(reinterpret_cast<unsigned char*>(&data[0]), data.size(), 7);
    iniCipherTable.pair2.decode(reinterpret_cast<unsigned char*>(&data[0]), data.size(), 7);
    std::uint32_t items[4] = { 1, 2, 3, 4 };
    iniCipherTable.pair3.encode(items, 2);
    iniCipherTable.pair4.encode(items, items + 2, 1);
    double x = 1.5;
    iniCipherTable.pair5.encode(&x, nullptr, nullptr, 1);
    EXPECT_EQ(data, "some bytes");
    EXPECT_THAT(items, ElementsAre(1u, 2u, 3u, 4u));
    EXPECT_EQ(x, 1.5);
}

TEST_F(IniCipher, BufferPairsAreSelfInverseAndKeepLengths)
{
    installIniCiphers();
    EXPECT_TRUE(iniCiphersInstalled());
    for (auto pair : { iniCipherTable.pair1, iniCipherTable.pair2 }) {
        // The lengths cover the empty buffer, both sides of 8 bytes and a long run, where handling
        // of a short last word could go wrong.
        for (std::size_t length : { 0u, 1u, 7u, 8u, 9u, 1000u }) {
            const std::string original = randomBytes(length, static_cast<unsigned>(length));
            std::string data = original;
            pair.encode(reinterpret_cast<unsigned char*>(&data[0]), data.size(), 0x1234u);
            EXPECT_EQ(data.size(), length);
            // An empty buffer can't change, and a very short one could match its enciphered form
            // by chance, so a visible difference is required from 8 bytes on.
            if (length >= 8) {
                EXPECT_NE(data, original) << length;
            }
            std::string again = data;
            pair.decode(reinterpret_cast<unsigned char*>(&data[0]), data.size(), 0x1234u);
            EXPECT_EQ(data, original) << length;
            // decode is the same transform as encode
            pair.encode(reinterpret_cast<unsigned char*>(&again[0]), again.size(), 0x1234u);
            EXPECT_EQ(again, original) << length;
        }
    }
}

// The key stream is part of what is stored and sent: enciphered zeros give
// it as it stands, whole words and the tail of a short last word alike.
TEST_F(IniCipher, BufferKeyStreamsArePinned)
{
    // These strings must stay as they are: with another key stream, files and data enciphered
    // earlier could no longer be read.
    installIniCiphers();
    const struct {
        const char* name;
        IniCipherPair<IniBufferCipher> pair;
        const char* expected;
    } cases[] = {
        { "pair1", iniCipherTable.pair1, "73b3a46823a0abcd35582e5ee03672a2882199" },
        { "pair2", iniCipherTable.pair2, "aa7ec162c72f84d90ba86975fe93ad1185eb20" },
    };
    for (const auto& c : cases) {
        // 19 is a multiple of neither 4 nor 8 and leaves three bytes over in both cases, so the
        // handling of the tail is covered too.
        std::string data(19, '\0');
        c.pair.encode(reinterpret_cast<unsigned char*>(&data[0]), data.size(), 0x1234u);
        std::string hex;
        for (unsigned char byte : data) {
            static constexpr char kDigits[] = "0123456789abcdef";
            // The high half of the byte comes first: 0x73 gives 7 and then 3, matching the start
            // of the first expected string.
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        EXPECT_EQ(hex, c.expected) << c.name;
    }
}

TEST_F(IniCipher, BufferPairsDependOnKeyWordAndVariant)
{
    installIniCiphers();
    // All three buffers start out equal, so a difference between a and b can come only from the
    // key word, and one between a and c only from the pair.
    const std::string original(64, 'A');
    std::string a = original, b = original, c = original;
    iniCipherTable.pair1.encode(reinterpret_cast<unsigned char*>(&a[0]), a.size(), 1);
    iniCipherTable.pair1.encode(reinterpret_cast<unsigned char*>(&b[0]), b.size(), 2);
    iniCipherTable.pair2.encode(reinterpret_cast<unsigned char*>(&c[0]), c.size(), 1);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    // Each position is transformed on its own: a prefix enciphers to a prefix.
    std::string prefix = original.substr(0, 13);
    iniCipherTable.pair1.encode(reinterpret_cast<unsigned char*>(&prefix[0]), prefix.size(), 1);
    EXPECT_EQ(prefix, a.substr(0, 13));
}

TEST_F(IniCipher, ItemAndCoordinatePairsAreSelfInverse)
{
    installIniCiphers();
    // Both arrays hold six words but are passed with a count of 3. They start equal, so pair4
    // below can show that it treats its two arrays differently.
    std::uint32_t items[6] = { 1, 2, 3, 4, 5, 6 };
    std::uint32_t other[6] = { 1, 2, 3, 4, 5, 6 };
    iniCipherTable.pair3.encode(items, 3);
    EXPECT_THAT(items, ::testing::Not(ElementsAre(1u, 2u, 3u, 4u, 5u, 6u)));
    iniCipherTable.pair3.decode(items, 3);
    EXPECT_THAT(items, ElementsAre(1u, 2u, 3u, 4u, 5u, 6u));

    iniCipherTable.pair4.encode(items, other, 3);
    EXPECT_NE(std::memcmp(items, other, sizeof items), 0); // the arrays get different streams
    iniCipherTable.pair4.decode(items, other, 3);
    EXPECT_THAT(items, ElementsAre(1u, 2u, 3u, 4u, 5u, 6u));
    EXPECT_THAT(other, ElementsAre(1u, 2u, 3u, 4u, 5u, 6u));

    // Negative zero, a huge value and the smallest subnormal would show any arithmetic on the
    // numbers that loses bits.
    double x[3] = { 11.25, 47.5, -0.0 }, y[3] = { 1e300, 5e-324, 3.0 };
    double x0[3], y0[3];
    // The copies are compared as bytes, because == takes -0.0 and 0.0 as equal and enciphered bits
    // needn't form an ordinary number.
    std::memcpy(x0, x, sizeof x);
    std::memcpy(y0, y, sizeof y);
    // The third array is absent here, and the other two must still be processed.
    iniCipherTable.pair5.encode(x, y, nullptr, 3);
    EXPECT_NE(std::memcmp(x, x0, sizeof x), 0);
    iniCipherTable.pair5.decode(x, y, nullptr, 3);
    EXPECT_EQ(std::memcmp(x, x0, sizeof x), 0); // bit for bit, signed zero included
    EXPECT_EQ(std::memcmp(y, y0, sizeof y), 0);
    iniCipherTable.pair5.encode(nullptr, nullptr, nullptr, 3); // absent arrays are fine
}

// ---------------------------------------------------------------- enciphered files

TEST_F(IniCipher, RoundTripWithHeader)
{
    installIniCiphers();
    ScratchDir dir;
    INIFile ini = sample();
    std::string path = dir.path("a.cfg");
    // The true argument selects the enciphered form and the last one is the header, which load has
    // to be given again.
    ASSERT_TRUE(ini.save(path, true, "H"));
    std::string bytes = ScratchDir::read(path);
    EXPECT_EQ(bytes.find("ROOT"), std::string::npos);

    INIFile back;
    ASSERT_TRUE(back.load(path, true, "H"));
    EXPECT_EQ(back.entries(), ini.entries());
    // The entries are stored with ${ROOT} unexpanded. The value is put together on reading, from
    // the ROOT that was loaded with it.
    EXPECT_EQ(back.getString("S/K"), "/opt/v");
}

TEST_F(IniCipher, OtherHeaderIsRefusedWithAClearMessage)
{
    installIniCiphers();
    ScratchDir dir;
    std::string path = dir.path("a.cfg");
    ASSERT_TRUE(sample().save(path, true, "H"));
    CapturedLog log(100);
    INIFile back;
    EXPECT_FALSE(back.load(path, true, "OTHER"));
    EXPECT_FALSE(back.load(path, true, "")); // the default header is not "H"
    EXPECT_FALSE(back.load(path, true, "H\nROOT = /opt"));
    EXPECT_THAT(back.keys(), IsEmpty());
    EXPECT_THAT(log.err(),
        HasSubstr("[e] INIFile::loadEncrypted: " + path + ": not an enciphered INI file with the expected header"));
    // The message must quote neither the file's text nor the requested header: the third attempt
    // contains ROOT as well, so echoing it would fail here.
    EXPECT_THAT(log.err(), ::testing::Not(HasSubstr("ROOT")));
}

TEST_F(IniCipher, EmptyHeaderMeansTheDefaultHeader)
{
    installIniCiphers();
    ScratchDir dir;
    std::string path = dir.path("a.cfg");
    ASSERT_TRUE(sample().save(path, true, ""));
    INIFile a, b, c;
    EXPECT_TRUE(a.load(path, true, ""));
    // Naming the default header explicitly must work like passing an empty one, so the file really
    // carries that header and not an empty first line.
    EXPECT_TRUE(b.load(path, true, iniCipherSettings().defaultHeader));
    CapturedLog log(0);
    EXPECT_FALSE(c.load(path, true, "H"));
    EXPECT_EQ(a.entries(), sample().entries());
    EXPECT_EQ(iniCipherSettings().defaultHeader.size(), 10u);
}

TEST_F(IniCipher, EncipheredLoadAddsToTheStore)
{
    installIniCiphers();
    ScratchDir dir;
    INIFile file;
    file.setString("A", "from file");
    file.setString("B", "from file");
    ASSERT_TRUE(file.save(dir.path("a.cfg"), true, "H"));

    INIFile store;
    store.setString("B", "before");
    store.setString("C", "before");
    // B exists on both sides and the file's value wins, while C exists only in the store and
    // stays. A caller that wants just the file's content has to clear the store first.
    ASSERT_TRUE(store.loadEncrypted(dir.path("a.cfg"), "H"));
    EXPECT_EQ(store.getString("A"), "from file");
    EXPECT_EQ(store.getString("B"), "from file");
    EXPECT_EQ(store.getString("C"), "before");
}

TEST_F(IniCipher, SectionsIncludesAndUserSettingsWorkInsideEncipheredText)
{
    installIniCiphers();
    ScratchDir dir;
    std::string inc = dir.write("inc.ini", "[I]\nX = 1\n");
    // Written through the plain text path, so the file holds section lines.
    std::string text = "H\n[S]\nK = v\n#!include " + inc + "\nL = w\n[USER_SETTINGS]\nname\n";
    // The result is optional, so it has to be checked before the bytes are written. The text
    // carries its header line H itself.
    std::optional<std::string> bytes = encipherIniText(text);
    ASSERT_TRUE(bytes);
    std::string path = dir.write("a.cfg", *bytes);
    INIFile ini;
    ASSERT_TRUE(ini.loadEncrypted(path, "H"));
    // L comes after the include and still belongs to S, although the included file opened section
    // I. The included file is plain text, and the line under USER_SETTINGS becomes no key.
    EXPECT_THAT(ini.keys(), ElementsAre("I/X", "S/K", "S/L"));
    EXPECT_THAT(ini.userSettings(), ElementsAre("name"));
}

TEST_F(IniCipher, BrokenFilesLoadAsFalseAndChangeNothing)
{
    installIniCiphers();
    ScratchDir dir;
    std::string good = dir.path("good.cfg");
    ASSERT_TRUE(sample().save(good, true, "H"));
    const std::string bytes = ScratchDir::read(good);
    std::string flipped = bytes;
    // Flips the lowest bit of the middle byte; an XOR with a nonzero value always changes it. Such
    // damage must be noticed and not loaded as slightly different text.
    flipped[bytes.size() / 2] = static_cast<char>(flipped[bytes.size() / 2] ^ 0x01);
    std::string plainText;
    {
        ASSERT_TRUE(sample().save(dir.path("plain.ini")));
        plainText = ScratchDir::read(dir.path("plain.ini"));
    }

    const std::pair<const char*, std::string> cases[] = {
        { "zero bytes", std::string() },
        { "plain text", plainText },
        { "header line in plain text", "H\nA = 1\n" },
        { "truncated", bytes.substr(0, bytes.size() / 2) },
        { "one byte short", bytes.substr(0, bytes.size() - 1) },
        { "first four bytes only", bytes.substr(0, 4) },
        { "one bit flipped", flipped },
        { "random bytes", randomBytes(3000, 5) },
    };
    for (const auto& c : cases) {
        std::string path = dir.write("broken.cfg", c.second);
        CapturedLog log(100);
        INIFileWin32 store;
        // If a failed load cleared the store or left some entries behind, the list of keys would
        // no longer be just KEEP.
        store.setString("KEEP", "1");
        EXPECT_FALSE(store.load(path, true, "H")) << c.first;
        EXPECT_THAT(store.keys(), ElementsAre("KEEP")) << c.first;
        EXPECT_THAT(log.err(), HasSubstr("[e] INIFile::loadEncrypted: " + path + ": ")) << c.first;
    }
    {
        CapturedLog log(100);
        INIFileWin32 store;
        EXPECT_FALSE(store.load(dir.path("missing.cfg"), true, "H"));
        EXPECT_THAT(log.err(), HasSubstr("[e] Cannot read file: " + dir.path("missing.cfg")));
    }
}

TEST_F(IniCipher, BeforeInstallationFilesAreOnlyCompressed)
{
    ScratchDir dir;
    std::string early = dir.path("early.cfg");
    ASSERT_TRUE(sample().save(early, true, "H"));
    std::string bytes = ScratchDir::read(early);
    // With the do-nothing table the file is plain toolkit output, so qUncompress reads it directly
    // and the header line comes first.
    QByteArray text = qUncompress(QByteArray::fromStdString(bytes));
    EXPECT_EQ(text.left(2).toStdString(), "H\n");

    INIFile ini;
    EXPECT_TRUE(ini.load(early, true, "H"));

    installIniCiphers();
    std::string late = dir.path("late.cfg");
    ASSERT_TRUE(sample().save(late, true, "H"));
    std::string lateBytes = ScratchDir::read(late);
    std::size_t count = lateBytes.size();
    // The cipher is applied after compression, so the bytes on disk no longer form a stream that
    // the hook can unpack.
    EXPECT_FALSE(Buffer(uncompressBuffer(reinterpret_cast<const unsigned char*>(lateBytes.data()), count)));
    CapturedLog log(0);
    INIFile a, b;
    EXPECT_TRUE(a.load(late, true, "H"));
    EXPECT_FALSE(b.load(early, true, "H")); // now the cipher applies to every load
    // CompressedOnly skips the cipher for this one load, which lets files written before
    // installation be read afterwards. b is still empty after the refusal above, so its entries
    // come from this load alone.
    EXPECT_TRUE(b.loadEncrypted(early, "H", INIFile::CipherForm::CompressedOnly));
    EXPECT_EQ(b.entries(), sample().entries());

    // The file stays enciphered on disk, so once the table does nothing again it can't be read.
    restoreDoNothingIniCiphers();
    INIFile c;
    EXPECT_FALSE(c.load(late, true, "H"));
}

TEST_F(IniCipher, KeyWordAndDefaultHeaderAreSettings)
{
    installIniCiphers();
    ScratchDir dir;
    std::string path = dir.path("a.cfg");
    // Both settings are read when a file is saved or loaded, so they have to be in place before
    // the save and unchanged for the load that follows.
    iniCipherSettings().iniKeyWord = 0xDEADBEEFu;
    iniCipherSettings().defaultHeader = "OTHERHEADR";
    ASSERT_TRUE(sample().save(path, true, ""));

    INIFile same;
    EXPECT_TRUE(same.load(path, true, "OTHERHEADR"));

    // This brings back the default key word too, so even the right header is refused below:
    // deciphering with another key word doesn't restore the text.
    iniCipherSettings() = IniCipherSettings();
    CapturedLog log(0);
    INIFile other;
    EXPECT_FALSE(other.load(path, true, "OTHERHEADR"));
    EXPECT_FALSE(other.load(path, true, ""));
}

TEST_F(IniCipher, WithoutHooksTheTextIsOnlyEnciphered)
{
    installIniCiphers();
    iniCompressHook = nullptr;
    iniUncompressHook = nullptr;
    ScratchDir dir;
    std::string path = dir.path("a.cfg");
    ASSERT_TRUE(sample().save(path, true, "H"));
    std::string bytes = ScratchDir::read(path);
    // With the compress hook null the cipher is the sole layer left, so undoing pair1 with the INI
    // key word exposes the text.
    iniCipherTable.pair1.decode(
        reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size(), iniCipherSettings().iniKeyWord);
    // The header line takes 2 characters and the first entry 19, which makes 21. A section key is
    // written with its full path instead of under a section line, and NETWORK comes before ROOT
    // although it was read later.
    EXPECT_EQ(bytes.substr(0, 21), "H\nNETWORK/ACTIVE = 1\n");
    INIFile back;
    EXPECT_TRUE(back.load(path, true, "H"));
    EXPECT_EQ(back.entries(), sample().entries());
}

TEST_F(IniCipher, SaveToAnUnwritablePathFails)
{
    ScratchDir dir;
    // The missing folders aren't created. The second path is an existing folder, which can't be
    // opened as a file either.
    EXPECT_FALSE(sample().save(dir.path("no/such/dir/a.cfg"), true, "H"));
    EXPECT_FALSE(sample().save(dir.root(), true, "H"));
}

// ---------------------------------------------------------------- application INI

TEST_F(IniCipher, ApplicationIniPrefersCfgThenIni)
{
    ScratchDir dir;
    INIFile cfg;
    cfg.setString("FROM", "cfg");
    INIFile ini;
    ini.setString("FROM", "ini");

    INIFileWin32 store;
    // With neither app.cfg nor app.ini in the folder the result is false, which tells the caller
    // that nothing was loaded.
    EXPECT_FALSE(loadApplicationIni(store, dir.root()));

    ASSERT_TRUE(ini.save(dir.path("app.ini")));
    EXPECT_TRUE(loadApplicationIni(store, dir.root()));
    EXPECT_EQ(store.getString("FROM"), "ini");

    // The empty header stands for the default one, which loadApplicationIni expects; the copy
    // saved later with another header is passed over.
    ASSERT_TRUE(cfg.save(dir.path("app.cfg"), true, ""));
    // Loading adds to the store, so without clearing, a FROM left by the previous load could be
    // mistaken for the new result.
    store.clear();
    EXPECT_TRUE(loadApplicationIni(store, dir.root()));
    EXPECT_EQ(store.getString("FROM"), "cfg");

    // An app.cfg that does not read (other header) falls back to app.ini.
    ASSERT_TRUE(cfg.save(dir.path("app.cfg"), true, "SOMETHINGS"));
    CapturedLog log(0);
    store.clear();
    EXPECT_TRUE(loadApplicationIni(store, dir.root()));
    EXPECT_EQ(store.getString("FROM"), "ini");
}

TEST_F(IniCipher, SetupLoadsTheApplicationIniAndReloadsAfterClear)
{
    ScratchDir dir;
    INIFile cfg;
    cfg.setString("DATA", "${BASE_DIR}/data");
    // The ciphers aren't installed at this point, so this file is compressed but not enciphered.
    ASSERT_TRUE(cfg.save(dir.path("app.cfg"), true, "")); // written like the start-up reads it

    CapturedLog log(100);
    EXPECT_TRUE(setupApplicationIni(dir.root(), "/home/u/.local/share/velmarok", "/tmp/velmarok"));
    INIFile& store = INIFile::instance();
    // The set-up puts an INIFileWin32 in place as the shared instance, so a reference taken before
    // the call must not be kept.
    EXPECT_NE(dynamic_cast<INIFileWin32*>(&store), nullptr);
    EXPECT_TRUE(iniCiphersInstalled());
    EXPECT_EQ(store.getString("DATA"), dir.root() + "/data");
    EXPECT_EQ(store.getString("APP_DATA_PATH"), "/home/u/.local/share/velmarok");
    EXPECT_EQ(store.getString("TEMP_APP_DATA_PATH"), "/tmp/velmarok");

    // Tearing down to open another configuration: clear and load again, now
    // with the ciphers installed.
    store.clear();
    EXPECT_TRUE(loadApplicationIni(store, dir.root()));
    // Clearing also dropped the BASE_DIR that the set-up had stored, and loading the file alone
    // doesn't bring it back, so the variable expands to nothing.
    EXPECT_EQ(store.getString("DATA"), "/data");
    // Reading the merely compressed file once the ciphers are installed is an expected case and
    // must leave no line in the log.
    EXPECT_EQ(log.err(), "");
    // The shared instance outlives the test, so it is replaced to keep these keys from later
    // tests. The reference store must not be used after this.
    INIFile::setInstance(std::make_unique<INIFile>());
}

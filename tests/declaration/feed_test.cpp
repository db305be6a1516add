// The feed's ZIP and XML: the committed sample, then files that are not what
// a feed should be, each refused with its reason.
#include "declaration/feed.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "declaration/paris_time.h"
#include "declaration/source.h"
#include "feed_files.h"

namespace totem::declaration {
namespace {

using namespace std::chrono;
using testing::TempDir;
using testing::WriteZip;
using testing::ZipEntry;

// The committed sample, in ISO-8859-1.
std::string SampleXml() { return testing::ReadFile(TOTEM_FEED_SAMPLE); }

// The declared encoding has to agree with the single byte \xe9 that Station writes; the encoding
// tests swap this line for others.
const char* kHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n";

// The town always carries one accented byte, é in ISO-8859-1, which is not valid UTF-8 before a
// tag. It makes every feed built here depend on its declared encoding. No latitude or longitude is
// written, so these stations have no position.
std::string Station(const std::string& id, const std::string& inside) {
    return "<pdv id=\"" + id + "\" cp=\"01000\" pop=\"R\"><ville>Ess\xe9</ville>" + inside +
           "</pdv>\n";
}
// Always Gazole, with the value put in unchecked so that malformed prices can be made too.
std::string Price(const std::string& value, const std::string& maj = "2024-05-08 12:30:00") {
    return "<prix nom=\"Gazole\" id=\"1\" maj=\"" + maj + "\" valeur=\"" + value + "\"/>";
}
// The head can be replaced or left empty, to test other encodings and a missing declaration.
std::string Feed(const std::string& body, const std::string& head = kHead) {
    return head + "<pdv_liste>\n" + body + "</pdv_liste>\n";
}

// Reads Paris wall-clock time into a UTC instant. The result is dereferenced unchecked, so pass
// only well-formed times.
sys_seconds Paris(const char* text) { return *ParseFeedTime(text); }

// Each test gets its own instance, hence its own folder and its own numbering, and the files go
// when the test ends.
class FeedFile : public ::testing::Test {
protected:
    std::filesystem::path Zip(const std::vector<ZipEntry>& entries) {
        const auto path = m_dir.path() / ("feed" + std::to_string(++m_count) + ".zip");
        WriteZip(path, entries);
        return path;
    }
    // A feed as it should be: a ZIP with a single XML inside.
    std::filesystem::path ZipOf(const std::string& xml) { return Zip({{"instantane.xml", xml}}); }
    // Writes the bytes as they are, for files that are damaged or are no ZIP at all.
    std::filesystem::path Raw(const std::string& bytes) {
        const auto path = m_dir.path() / ("raw" + std::to_string(++m_count));
        testing::WriteFile(path, bytes);
        return path;
    }
    TempDir m_dir;
    // Numbers the file names, so that a test can hold several archives at once without one
    // overwriting another.
    int m_count = 0;
};

TEST_F(FeedFile, TheSampleAsPublished) {
    const auto zip = ZipOf(SampleXml());

    const auto a = ReadFeedZip(zip, "1000001");
    // Stops the test with the reader's own words; everything below dereferences the result.
    ASSERT_TRUE(a) << a.error().words;
    EXPECT_EQ(a->pdvId, "1000001");
    ASSERT_TRUE(a->Price(Fuel::Gazole));
    EXPECT_EQ(a->Price(Fuel::Gazole)->value, 1739);
    // Written out in UTC, two hours behind Paris in May. The other dates go through Paris(), which
    // is the feed's own time parser, so this is the one that would catch a wrong offset.
    EXPECT_EQ(a->Price(Fuel::Gazole)->declaredAt,
              sys_days{year(2024) / 5 / 8} + hours(10) + minutes(30));  // 12:30 in Paris
    EXPECT_EQ(a->Price(Fuel::SP95)->value, 1859);
    EXPECT_EQ(a->Price(Fuel::E10)->value, 1819);
    EXPECT_EQ(a->Price(Fuel::E10)->declaredAt, Paris("2024-05-07 08:15:00"));
    EXPECT_EQ(a->Price(Fuel::SP98)->value, 1929);
    EXPECT_FALSE(a->Price(Fuel::GPLc));
    EXPECT_FALSE(a->Price(Fuel::E85));
    ASSERT_TRUE(a->ShortageOf(Fuel::GPLc));
    EXPECT_EQ(a->ShortageOf(Fuel::GPLc)->since, Paris("2024-05-01 10:00:00"));
    // An empty end means the shortage is still going on; a permanent one is flagged separately.
    EXPECT_FALSE(a->ShortageOf(Fuel::GPLc)->until);
    EXPECT_FALSE(a->ShortageOf(Fuel::GPLc)->permanent);

    // Thousandths of a euro, as the format documents them.
    const auto b = ReadFeedZip(zip, "1000002");
    ASSERT_TRUE(b) << b.error().words;
    EXPECT_EQ(b->Price(Fuel::Gazole)->value, 1749);
    EXPECT_EQ(b->Price(Fuel::GPLc)->value, 999);
    EXPECT_EQ(b->Price(Fuel::E85)->value, 899);
    EXPECT_EQ(b->ShortageOf(Fuel::SP95)->until, Paris("2023-11-04 18:00:00"));
    EXPECT_TRUE(b->ShortageOf(Fuel::SP98)->permanent);
    EXPECT_FALSE(b->Price(Fuel::SP98));

    // When the station asked for has a price that cannot be read, the whole reading fails instead
    // of leaving that fuel out.
    const auto c = ReadFeedZip(zip, "1000003");
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().code, Code::BadPrice);
    // The message has to quote the offending text, so that it can be found in the feed.
    EXPECT_NE(c.error().words.find("« pas un prix »"), std::string::npos) << c.error().words;

    const auto none = ReadFeedZip(zip, "1000009");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, Code::NoStation);
    EXPECT_EQ(none.error().words, "la station « 1000009 » n'est pas dans le flux");
}

// The document's sample, as the document prints it (UTF-8), in the feed's
// encoding: every accent of the sample is one of ISO-8859-1.
std::string DocumentSample(const std::string& doc) {
    const std::string open = "```xml\n";
    const auto from = doc.find(open);
    const auto to = doc.find("\n```", from + open.size());
    if (from == std::string::npos || to == std::string::npos) return {};
    // Starts after the fence and its line break, and the + 1 keeps the line break that ends the
    // last XML line.
    const std::string utf8 = doc.substr(from + open.size(), to + 1 - from - open.size());
    std::string latin1;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            // ASCII is the same in both encodings.
            latin1 += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            // C2 and C3 are the lead bytes whose characters fit in one byte. The lead gives the
            // top two bits, the next byte the lower six: C3 A9 becomes C0 | 29 = E9, é. The index
            // moves here, past the second byte.
            latin1 += static_cast<char>(((c & 0x03) << 6) | (utf8[++i] & 0x3F));
        } else {
            // Empty makes the caller's search for the encoding declaration fail, so a character
            // that cannot be converted is noticed.
            return {};  // not a character of ISO-8859-1
        }
    }
    return latin1;
}

// The table under the sample: « | Gazole | 1,739 | 08/05/2024 12:30 | »,
// « | GPLc | rupture | 01/05/2024 10:00, toujours en cours | ».
std::vector<std::array<std::string, 3>> DocumentRows(const std::string& doc) {
    std::vector<std::array<std::string, 3>> rows;
    std::istringstream lines(doc.substr(doc.find("Ce que l'agent en garde")));
    std::string line;
    // Drops the rest of the introducing line, which is not part of the table.
    std::getline(lines, line);
    // Blank lines may come before or within the table; the first other line without a leading bar
    // ends it.
    while (std::getline(lines, line) && (line.empty() || line[0] == '|')) {
        if (line.empty()) continue;
        std::array<std::string, 3> cells;
        // Without its leading bar the line's first cell is the fuel; with it, the first would be
        // empty.
        std::istringstream in(line.substr(1));
        for (auto& cell : cells) {
            std::getline(in, cell, '|');
            cell = cell.substr(cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
        }
        // Keeps only rows that start with a fuel's name, which leaves out the table's heading and
        // the rule beneath it.
        if (ParseFuel(cells[0])) rows.push_back(cells);
    }
    return rows;
}

// Holds the document and the reader to each other: the sample is taken from the text, packed and
// read, then compared with the table printed below it. Changing the sample, the table or the
// reader alone makes this fail.
TEST_F(FeedFile, TheDocumentsSampleReadsAsItSays) {
    const std::string doc = testing::ReadFile(TOTEM_FEED_DOC);
    const std::string entry = "PrixCarburants_instantane.xml";
    // The entry name used below must be the one the document gives.
    ASSERT_NE(doc.find("`" + entry + "`"), std::string::npos);
    const std::string xml = DocumentSample(doc);
    ASSERT_NE(xml.find("encoding=\"ISO-8859-1\""), std::string::npos) << xml;
    ASSERT_NE(xml.find("Saint-Andr\xe9"), std::string::npos);  // one byte, as the feed has it

    const auto d = ReadFeedZip(Zip({{entry, xml}}), "1000001");
    ASSERT_TRUE(d) << d.error().words;
    const auto rows = DocumentRows(doc);
    // Without this a table that could not be found would give no rows, and the loop would check
    // nothing.
    ASSERT_EQ(rows.size(), 4u);
    std::size_t said = 0;
    for (const auto& [fuelName, declared, since] : rows) {
        const Fuel fuel = *ParseFuel(fuelName);
        if (declared == "rupture") {
            const auto& s = d->ShortageOf(fuel);
            ASSERT_TRUE(s) << fuelName;
            // Compared as printed text, so the formatting back to Paris time is checked along with
            // the reading.
            EXPECT_EQ(FormatParis(s->since) + ", toujours en cours", since) << fuelName;
            EXPECT_FALSE(s->until);
        } else {
            const auto& p = d->Price(fuel);
            ASSERT_TRUE(p) << fuelName;
            EXPECT_EQ(FormatMilli(p->value), declared) << fuelName;
            EXPECT_EQ(FormatParis(p->declaredAt), since) << fuelName;
        }
        ++said;
    }
    // Nothing read that the table leaves out.
    std::size_t read = 0;
    // Counts each price and each shortage once. Every row above stood for exactly one of them, so
    // a larger count means something was read that the document does not mention.
    for (const Fuel f : kFuels) read += (d->Price(f) ? 1 : 0) + (d->ShortageOf(f) ? 1 : 0);
    EXPECT_EQ(read, said);
    EXPECT_FALSE(d->Price(Fuel::SP95));
    EXPECT_FALSE(d->Price(Fuel::E85));
    // The other station of the sample is read the same way.
    const auto other = ReadFeedZip(Zip({{entry, xml}}), "1000002");
    ASSERT_TRUE(other) << other.error().words;
    EXPECT_EQ(other->Price(Fuel::Gazole)->value, 1749);
}

// The reader receives the XML in pieces and must not depend on where they are cut. One byte at a
// time splits every tag and attribute, seven falls at shifting places, and the full size is the
// plain case.
TEST_F(FeedFile, PiecesOfAnySizeReadAlike) {
    const std::string xml = SampleXml();
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), xml.size()}) {
        StationXmlReader reader("1000002");
        // Done lets the caller stop feeding early; the last piece is shortened to what is left.
        for (std::size_t at = 0; at < xml.size() && !reader.Done(); at += piece) {
            ASSERT_TRUE(reader.Feed(xml.data() + at, std::min(piece, xml.size() - at)));
        }
        const auto d = reader.Finish();
        ASSERT_TRUE(d) << piece << ": " << d.error().words;
        EXPECT_EQ(d->Price(Fuel::GPLc)->value, 999) << piece;
        EXPECT_TRUE(d->ShortageOf(Fuel::SP98)->permanent) << piece;
    }
}

// Station 9 comes first, so its bad price is met before ours is found. Inside our own station, a
// fuel with an unknown name and a prix with no attributes are passed over, although a bad value
// for a known fuel would refuse the feed.
TEST_F(FeedFile, OnlyOurStationIsLookedAt) {
    // Another station's garbage, and fuels the feed may add one day, are not ours to refuse.
    const auto d = ReadFeedZip(
        ZipOf(Feed(
            Station("9", Price("n'importe quoi")) +
            Station("42", Price("1.739") + "<prix nom=\"H2\" id=\"9\" valeur=\"x\"/><prix/>"))),
        "42");
    ASSERT_TRUE(d) << d.error().words;
    EXPECT_EQ(d->Price(Fuel::Gazole)->value, 1739);
}

// In the order the declaration holds them, so comparisons also check nearest first.
std::vector<std::string> Ids(const Declaration& d) {
    std::vector<std::string> out;
    for (const Competitor& c : d.competitors) out.push_back(c.id);
    return out;
}

TEST_F(FeedFile, TheCompetitorsInTheSamePass) {
    const auto zip = ZipOf(SampleXml());
    // The third argument is the limits, left at their defaults; passing settings as the fourth is
    // what turns the competitors on.
    const auto d = ReadFeedZip(zip, "1000001", {}, CompetitorSettings{});
    ASSERT_TRUE(d) << d.error().words;
    ASSERT_TRUE(d->position);
    EXPECT_NEAR(d->position->latitude, 46.20114, 1e-9);
    EXPECT_NEAR(d->position->longitude, 5.19791, 1e-9);
    EXPECT_EQ(d->Price(Fuel::Gazole)->value, 1739);  // our declaration as before
    // Within 5 km, nearest first; the two far away are not kept.
    ASSERT_EQ(Ids(*d), (std::vector<std::string>{"1000004", "1000002", "1000007", "1000003"}));
    const Competitor& near = d->competitors[0];
    // The literal is split because a hex escape takes every hex digit that follows: "\x89" joined
    // to "CLUSES" would swallow the C.
    EXPECT_EQ(near.address,
              "ZONE COMMERCIALE DES \xc3\x89"
              "CLUSES");  // UTF-8 from ISO-8859-1
    EXPECT_EQ(near.town, "Saint-Andr\xc3\xa9-d'Exemple");
    EXPECT_NEAR(near.position->latitude, 46.205005, 1e-9);
    EXPECT_NEAR(*near.distanceKm, 0.745, 0.01);
    ASSERT_TRUE(near.prices[FuelIndex(Fuel::SP98)]);
    // The reader does not judge a neighbour's price: a placeholder stays in, and it is for the
    // market comparison to leave it out.
    EXPECT_EQ(near.prices[FuelIndex(Fuel::SP98)]->value, "0.001");  // as published
    EXPECT_EQ(near.prices[FuelIndex(Fuel::Gazole)]->maj, Paris("2024-05-08 06:00:00"));
    EXPECT_FALSE(near.prices[FuelIndex(Fuel::SP95)]);
    // Another station's price that is no number is kept as published, never refused.
    const Competitor& odd = d->competitors[3];
    // This is station 1000003, refused with BadPrice when asked for as ours. As a neighbour it
    // keeps its text, with no parsed value.
    EXPECT_EQ(odd.prices[FuelIndex(Fuel::Gazole)]->value, "pas un prix");
    EXPECT_FALSE(odd.prices[FuelIndex(Fuel::Gazole)]->milli);
    EXPECT_EQ(d->competitors[1].prices[FuelIndex(Fuel::Gazole)]->milli, 1749);  // thousandths

    // Without [competitors] none is read.
    EXPECT_TRUE(ReadFeedZip(zip, "1000001")->competitors.empty());

    struct Case {
        const char* name;
        std::string ours;
        CompetitorSettings settings;
        std::vector<std::string> kept;
    };
    // Each expected list is nearest first, whatever the order of the ids given: 1000003 comes
    // before 1000006 though it is named second. When 1000007 is ours, it disappears from the list
    // and 1000001 takes its place among the others.
    const std::vector<Case> cases{
        {"max", "1000001", {5, 2, {}, {}}, {"1000004", "1000002"}},
        {"a radius that reaches Dijon's",
         "1000001",
         {100, 10, {}, {}},
         {"1000004", "1000002", "1000007", "1000003", "1000005"}},
        // West of Greenwich, 500 km off: kept by id only.
        {"ids", "1000001", {1, 1, {"1000006", "1000003"}, {}}, {"1000003", "1000006"}},
        // Our station after the others in the feed.
        {"ours last", "1000007", {3, 10, {}, {}}, {"1000001", "1000004", "1000002"}},
    };
    for (const Case& c : cases) {
        const auto r = ReadFeedZip(zip, c.ours, {}, c.settings);
        ASSERT_TRUE(r) << c.name << ": " << r.error().words;
        EXPECT_EQ(Ids(*r), c.kept) << c.name;
    }
    // Where the last reading found us: the same stations, chosen as they pass.
    for (const char* ours : {"1000001", "1000007"}) {
        const auto first = ReadFeedZip(zip, ours, {}, CompetitorSettings{});
        // The position found by the first reading is passed as the presumed place for the second.
        const auto again =
            ReadFeedZip(zip, ours, {}, CompetitorSettings{5, 10, {}, first->position});
        ASSERT_TRUE(again) << again.error().words;
        EXPECT_EQ(Ids(*again), Ids(*first)) << ours;
        // Equal to the last bit, not merely close: both must be measured from the same position.
        EXPECT_EQ(again->competitors[0].distanceKm, first->competitors[0].distanceKm);
    }
    const auto west = ReadFeedZip(zip, "1000001", {}, CompetitorSettings{1, 1, {"1000006"}, {}});
    // The sign has to survive from the feed to the result; lost, the station would land east of
    // Greenwich.
    EXPECT_NEAR(west->competitors[0].position->longitude, -1.52, 1e-9);
    EXPECT_NEAR(*west->competitors[0].distanceKm, 550, 20);
}

// Goes through LoadDeclaration, with the settings as a whole, instead of calling the ZIP reader
// directly. The two stations stand on either side of the others in the feed, so our position is
// known early in one case and late in the other.
TEST_F(FeedFile, TheSourceReadsTheCompetitorsWhereverOurStationIs) {
    const auto zip = ZipOf(SampleXml());
    DeclarationSettings settings;
    settings.source = zip.string();
    // No presumed place is set, so the station that comes last has to be handled without one.
    settings.competitors = CompetitorSettings{3, 10, {}, {}};
    struct Case {
        const char* ours;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases{
        {"1000001", {"1000004", "1000002", "1000007", "1000003"}},
        {"1000007", {"1000001", "1000004", "1000002"}},  // after them in the feed
    };
    for (const Case& c : cases) {
        settings.pdvId = c.ours;
        const auto d = LoadDeclaration(settings, m_dir.path());
        ASSERT_TRUE(d) << d.error().words;
        EXPECT_EQ(Ids(*d), c.kept) << c.ours;
    }
    // Our station without a position: its declaration, and no station around.
    settings.source =
        ZipOf(Feed(Station("9", Price("1.799")) + Station("42", Price("1.739")))).string();
    settings.pdvId = "42";
    // A missing position costs only the neighbours; the declaration itself must still load.
    const auto lost = LoadDeclaration(settings, m_dir.path());
    ASSERT_TRUE(lost) << lost.error().words;
    EXPECT_EQ(lost->Price(Fuel::Gazole)->value, 1739);
    EXPECT_FALSE(lost->position);
    EXPECT_TRUE(lost->competitors.empty());
}

TEST_F(FeedFile, ReadToTheEndWithCompetitors) {
    // Past our station the file is not read without competitors; with them,
    // what is malformed there is a malformed feed.
    const std::string xml = Feed(Station("42", Price("1.739"))) + "<pdv id=\"43\"><oops></pdv>";
    const auto zip = ZipOf(xml);
    EXPECT_TRUE(ReadFeedZip(zip, "42"));
    const auto r = ReadFeedZip(zip, "42", {}, CompetitorSettings{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Code::BadXml);
}

// The newest date stands in the middle, so neither keeping the first nor keeping the last would
// pass: 9 May, 1.739, wins over 8 May before it and 7 May after it.
TEST_F(FeedFile, TheNewestOfTwoPricesForOneFuel) {
    const auto d =
        ReadFeedZip(ZipOf(Feed(Station("42", Price("1.759", "2024-05-08 12:30:00") +
                                                 Price("1.739", "2024-05-09 08:00:00") +
                                                 Price("1.749", "2024-05-07 08:00:00")))),
                    "42");
    ASSERT_TRUE(d) << d.error().words;
    EXPECT_EQ(d->Price(Fuel::Gazole)->value, 1739);
}

struct Refused {
    const char* name;
    std::string xml;
    Code code;
};

// Each refusal must come with its own code, since the codes tell apart a bad encoding, broken XML,
// a missing station and bad data. Station 42 is asked for throughout.
TEST_F(FeedFile, AFeedThatIsNotWhatItShouldBe) {
    const std::string ours = Station("42", Price("1.739"));
    // Only 25 "lol" once expanded, 5 × 5, so it is not the size that gets it refused. The case
    // with a DTD and no entity gives the same code: declaring a document type is enough.
    const std::string laughs =
        "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;\">]>\n";
    // The cut at 80 keeps the 61 bytes of the head, the 12 of the opening list and 7 more, so it
    // ends inside our station's opening tag. Station 420 is there to show that ids are compared
    // whole. An entity never declared is merely bad XML, as no document type comes with it.
    const std::vector<Refused> cases{
        {"entities expanding",
         kHead + laughs + "<pdv_liste>" + Station("42", "&lol3;") + "</pdv_liste>",
         Code::XmlBomb},
        {"an outside file",
         std::string(kHead) +
             "<!DOCTYPE x [<!ENTITY f SYSTEM \"file:///etc/passwd\">]>\n"
             "<pdv_liste>" +
             Station("42", "&f;") + "</pdv_liste>",
         Code::XmlBomb},
        {"a DTD alone",
         std::string(kHead) + "<!DOCTYPE pdv_liste SYSTEM \"pdv.dtd\">" + "<pdv_liste>" + ours +
             "</pdv_liste>",
         Code::XmlBomb},
        {"UTF-16 declared", Feed(ours, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"),
         Code::WrongEncoding},
        {"an encoding expat does not know",
         Feed(ours, "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"),
         Code::WrongEncoding},
        {"no declaration", Feed(ours, ""), Code::WrongEncoding},
        {"ISO-8859-1 bytes said to be UTF-8",
         Feed(ours, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"), Code::WrongEncoding},
        {"not well-formed", Feed("<pdv id=\"41\"><prix></pdv>" + ours), Code::BadXml},
        {"an entity never declared", Feed(Station("42", "&nbsp;")), Code::BadXml},
        {"cut short", Feed(ours).substr(0, 80), Code::BadXml},
        {"no such station", Feed(Station("41", Price("1.739"))), Code::NoStation},
        {"a station whose id only starts like ours", Feed(Station("420", Price("1.739"))),
         Code::NoStation},
        {"a price with a comma", Feed(Station("42", Price("1,739"))), Code::BadPrice},
        {"an empty price", Feed(Station("42", Price(""))), Code::BadPrice},
        {"a negative price", Feed(Station("42", Price("-1.739"))), Code::BadPrice},
        {"no value",
         Feed(Station("42", "<prix nom=\"Gazole\" id=\"1\" maj=\"2024-05-08 12:30:00\"/>")),
         Code::BadPrice},
        {"a date that is none", Feed(Station("42", Price("1.739", "hier"))),
         Code::BadDate},
        {"a shortage without a start",
         Feed(Station("42", "<rupture id=\"1\" nom=\"Gazole\" debut=\"\" fin=\"\"/>")),
         Code::BadDate},
    };
    for (const Refused& c : cases) {
        const auto d = ReadFeedZip(ZipOf(c.xml), "42");
        ASSERT_FALSE(d) << c.name;
        // Compared by name, so that a failure prints the two codes as words.
        EXPECT_EQ(CodeName(d.error().code), std::string(CodeName(c.code)))
            << c.name << ": " << d.error().words;
        EXPECT_FALSE(d.error().words.empty()) << c.name;
    }
    // The same station in UTF-8, declared as such, is read.
    const auto utf8 =
        Feed(Station("42", Price("1.739")), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::string fixed = utf8;
    // Swaps the one ISO-8859-1 byte for the two of UTF-8. It shows that the refusal above came
    // from the byte not matching the declaration, and not from UTF-8 itself.
    fixed.replace(fixed.find('\xe9'), 1, "\xc3\xa9");
    EXPECT_TRUE(ReadFeedZip(ZipOf(fixed), "42"));
}

TEST_F(FeedFile, AFileThatIsNotTheOneZipItShouldBe) {
    const std::string feed = Feed(Station("42", Price("1.739")));
    // The bytes of a good archive, to be cut in half below.
    const std::string zip = testing::ReadFile(ZipOf(feed));
    struct Case {
        const char* name;
        std::filesystem::path file;
        Code code;
    };
    // NotZip is for what cannot be opened as an archive, BadZip for an archive whose content is
    // not one file packed as expected. A ZIP keeps its directory at the end, so half of one has
    // none and is NotZip, whereas the empty archive has a valid end record and is BadZip.
    const std::vector<Case> cases{
        {"the XML, not packed", Raw(feed), Code::NotZip},
        {"an empty file", Raw(""), Code::NotZip},
        {"an HTML error page", Raw("<html><body>502 Bad Gateway</body></html>"),
         Code::NotZip},
        {"cut short", Raw(zip.substr(0, zip.size() / 2)), Code::NotZip},
        {"no file inside", Zip({}), Code::BadZip},
        {"two files inside", Zip({{"instantane.xml", feed}, {"autre.xml", feed}}),
         Code::BadZip},
        {"packed another way", Zip({{"instantane.xml", feed, ZIP_CM_BZIP2}}),
         Code::BadZip},
        {"no such file", m_dir.path() / "absent.zip", Code::Unreadable},
    };
    for (const Case& c : cases) {
        const auto d = ReadFeedZip(c.file, "42");
        ASSERT_FALSE(d) << c.name;
        EXPECT_EQ(CodeName(d.error().code), std::string(CodeName(c.code)))
            << c.name << ": " << d.error().words;
    }
    // Stored rather than deflated is still the feed.
    EXPECT_TRUE(ReadFeedZip(Zip({{"instantane.xml", feed, ZIP_CM_STORE}}), "42"));
}

TEST_F(FeedFile, AFileDamagedInsideIsRefused) {
    // The XML stored as is, one byte of our own price changed: the CRC, which
    // only the end of the file checks, no longer holds.
    std::string feed = Feed(Station("41", Price("1.739")) + Station("42", Price("1.739")));
    std::string zip = testing::ReadFile(Zip({{"instantane.xml", feed, ZIP_CM_STORE}}));
    // Stored, the price is plain text in the archive, and the last match is the one in station 42.
    // It becomes 2.739, still a readable price, so nothing but the checksum can tell. The reader
    // therefore has to go to the end of the entry even once it has our station.
    zip[zip.rfind("1.739")] = '2';
    const auto d = ReadFeedZip(Raw(zip), "42");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().code, Code::BadZip) << d.error().words;
}

TEST_F(FeedFile, BoundsOnSizesAndRatio) {
    // 8 MB of blanks pack to a few kilobytes: a thousand to one.
    const std::string bomb = Feed(std::string(8 << 20, ' ') + Station("42", Price("1.739")));
    auto d = ReadFeedZip(ZipOf(bomb), "42");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().code, Code::ZipBomb) << d.error().words;

    // Varied stations that pack like a real feed, under bounds made small.
    std::string stations;
    // About 24,000 stations, until the text reaches 3 MB.
    for (int i = 0; stations.size() < (3 << 20); ++i) {
        // Multiplying by 7919 modulo the prime 999983 gives distinct ids in scattered order, and
        // prices run from 1.600 to 1.999. Repeating one station would pack too well and meet the
        // ratio bound instead of the size bounds tested next.
        stations += Station(std::to_string(1000000 + i * 7919 % 999983),
                            Price("1." + std::to_string(600 + i % 400)));
    }
    const auto big = ZipOf(Feed(stations + Station("42", Price("1.739"))));
    // Read under the default limits first, so that the refusals below can only come from the bound
    // each one lowers.
    EXPECT_TRUE(ReadFeedZip(big, "42"));

    FeedLimits limits;
    // Our station is at the very end, past 3 MB, so the 2 MB bound is met before it is found.
    limits.maxUnpackedBytes = 2 << 20;
    d = ReadFeedZip(big, "42", limits);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().code, Code::TooLarge) << d.error().words;

    // Back to the defaults, otherwise the unpacked bound would still refuse the file and hide what
    // is tested here.
    limits = FeedLimits{};
    // One byte less than the file has: the tightest bound that must still refuse it.
    limits.maxPackedBytes = std::filesystem::file_size(big) - 1;
    d = ReadFeedZip(big, "42", limits);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().code, Code::TooLarge) << d.error().words;
    EXPECT_NE(d.error().words.find("Mo"), std::string::npos);
}

}  // namespace
}  // namespace totem::declaration

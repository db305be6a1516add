// The declared prices against a national-size feed: how long one comparison
// takes (read our station out of the ZIP, compare it with two signs) and how
// much memory it needs. Not a test: run by bench/declaration/run.sh.
//   declaration-bench generate FILE [STATIONS]   writes a feed like the national one
//   declaration-bench read FILE PDV_ID [RUNS] [competitors|first]
//                                                times the comparison, prints RSS; with
//                                                "competitors", the stations around are
//                                                kept in the same pass ([competitors]'s
//                                                defaults, our position known from the
//                                                last reading) and our sign placed among
//                                                them; "first": the same at the first
//                                                reading, our position not known yet (the
//                                                source's way: a pass to our station first)
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "declaration/compare.h"
#include "declaration/competitors.h"
#include "declaration/feed.h"
#include "declaration/source.h"

namespace {

using namespace totem::declaration;

// The station ids the generator gives: the first is 1000000.
std::string StationId(int i) { return std::to_string(1000000 + i * 37); }

// One <pdv> as the national feed writes it: address, opening hours for each
// day, services, four to six prices, now and then a shortage.
void AppendStation(std::string& xml, int i) {
    const char* days[] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"};
    const char* services[] = {"Station de gonflage",
                              "Lavage automatique",
                              "Boutique alimentaire",
                              "Toilettes publiques",
                              "Vente de gaz domestique (Butane, Propane)",
                              "Piste poids lourds",
                              "Automate CB 24/24",
                              "DAB (Distributeur automatique de billets)"};
    // The same helper serves the "id" command, so an index there names the station written here:
    // index 5 gives 1000185.
    const std::string id = StationId(i);
    // Everything derives from i, so two runs with the same count write the same XML. The
    // remainders bound each value: the postcode stays between 10000 and 94999, always five digits.
    xml += "  <pdv id=\"" + id + "\" latitude=\"" + std::to_string(4300000 + i * 13 % 700000) +
           "\" longitude=\"" + std::to_string(200000 + i * 17 % 600000) + "\" cp=\"" +
           std::to_string(10000 + i % 85000) + "\" pop=\"" + (i % 3 ? "R" : "A") + "\">\n";
    // \xc9 is one ISO-8859-1 byte, matching the encoding the prolog declares. A hex escape
    // swallows every hex digit after it, so these work because N, R, t and s are not hex digits; a
    // following A to F would need the literal split.
    xml += "    <adresse>" + std::to_string(1 + i % 300) +
           " AVENUE DU G\xc9N\xc9RAL ESSAI</adresse>\n";
    xml += "    <ville>Saint-\xc9tienne-l\xe8s-Essai " + std::to_string(i % 500) + "</ville>\n";
    xml += "    <horaires automate-24-24=\"" + std::string(i % 2 ? "1" : "") + "\">\n";
    for (int d = 0; d < 7; ++d) {
        xml += "      <jour id=\"" + std::to_string(d + 1) + "\" nom=\"" + days[d] +
               "\" ferme=\"\">\n";
        xml += "        <horaire ouverture=\"07.00\" fermeture=\"" +
               std::string(d == 6 ? "12.30" : "20.00") + "\"/>\n";
        xml += "      </jour>\n";
    }
    xml += "    </horaires>\n    <services>\n";
    // 3 to 8 services; 8 is the length of the array, so a larger remainder would read past its
    // end.
    for (int s = 0; s < 3 + i % 6; ++s)
        xml += "      <service>" + std::string(services[s]) + "</service>\n";
    xml += "    </services>\n";
    const char* fuels[] = {"Gazole", "SP95", "E85", "GPLc", "E10", "SP98"};
    for (int f = 0; f < 6; ++f) {
        // Varies which fuels a station sells: i = 2 drops SP98 (2 + 5 = 7), while i = 1 keeps all
        // six.
        if ((i + f) % 7 == 0) continue;
        // Thousandths from 1500 to 1899. For i = 1, f = 0 this is 1507, written "1.507"; %03d
        // keeps the inner zero.
        const int milli = 1500 + (i * 7 + f * 53) % 400;
        char value[16];
        std::snprintf(value, sizeof value, "%d.%03d", milli / 1000, milli % 1000);
        // Day 10 to 27, hour 06 to 08, minute 10 to 59: the ranges keep every field at two digits
        // without padding.
        xml += "    <prix nom=\"" + std::string(fuels[f]) + "\" id=\"" + std::to_string(f + 1) +
               "\" maj=\"2026-12-" + std::to_string(10 + i % 18) + " 0" +
               std::to_string(6 + f % 3) + ":" + std::to_string(10 + i % 50) + ":00\" valeur=\"" +
               value + "\"/>\n";
    }
    if (i % 11 == 0) {
        xml +=
            "    <rupture id=\"4\" nom=\"GPLc\" debut=\"2026-12-01 10:00:00\" fin=\"\" "
            "type=\"temporaire\"/>\n";
    }
    xml += "  </pdv>\n";
}

// Builds the whole document in memory before compressing it, and replaces any existing file.
int Generate(const std::string& file, int stations) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n<pdv_liste>\n";
    for (int i = 0; i < stations; ++i) AppendStation(xml, i);
    xml += "</pdv_liste>\n";
    int error = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (z == nullptr) return 1;
    // The last 0 leaves the buffer ours: libzip neither copies nor frees it, and reads it only in
    // zip_close, so xml must stay alive and unchanged until then.
    zip_source_t* s = zip_source_buffer(z, xml.data(), xml.size(), 0);
    // Compression and writing happen in zip_close. When it fails the archive stays open, so its
    // error can still be read and zip_discard must free it.
    if (zip_file_add(z, "PrixCarburants_instantane.xml", s, 0) < 0 || zip_close(z) != 0) {
        std::cerr << "zip: " << zip_strerror(z) << "\n";
        zip_discard(z);
        return 1;
    }
    // Opened at its end, so tellg gives the size; it has to come after zip_close has written the
    // file.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::cout << "stations " << stations << ", XML " << xml.size() / 1e6 << " MB, ZIP "
              << static_cast<double>(in.tellg()) / 1e6 << " MB\n";
    return 0;
}

// kB, from /proc/self/status.
long Status(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        // stol skips the blanks after the key and stops at " kB". The key includes its colon; a
        // key not found gives -1.
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    }
    return -1;
}

int Read(const std::string& file, const std::string& pdv, int runs, const std::string& mode) {
    const bool competitors = mode == "competitors" || mode == "first";
    DisplayShown road{"route", {}}, shop{"boutique", {}};
    const auto since = std::chrono::sys_days{std::chrono::year(2026) / 12 / 1};
    road.products[0] = ShownPrice{"1,899", since};
    road.products[3] = ShownPrice{"1,739", since};
    shop.products[3] = ShownPrice{"1,739", since};
    const auto now =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const long before = Status("VmRSS:");
    std::vector<double> ms;
    std::size_t rows = 0, kept = 0;
    auto selection =
        competitors ? std::optional<CompetitorSettings>(CompetitorSettings{}) : std::nullopt;
    // Where the last reading found us: the declaration alone gives it,
    // without holding anything of the other stations.
    if (mode == "competitors") selection->lastPosition = ReadFeedZip(file, pdv)->position;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        DeclarationSettings source;
        source.pdvId = pdv;
        source.source = file;
        source.competitors = selection;
        const auto declared =
            mode == "first" ? LoadDeclaration(source, ".") : ReadFeedZip(file, pdv, {}, selection);
        if (!declared) {
            std::cerr << declared.error().words << "\n";
            return 1;
        }
        const auto checks =
            Compare(*declared, {road, shop}, DefaultMapping(), std::chrono::minutes(20), now);
        rows = checks[0].products.size() + checks[1].products.size();
        if (competitors) {
            kept = declared->competitors.size();
            rows += MarketOf(declared->competitors, {road, shop}, DefaultMapping()).size();
        }
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::cout << "pdv " << pdv
              << (competitors ? " with " + std::to_string(kept) + " competitors (" + mode + ")"
                              : "")
              << ": " << runs << " runs, " << rows << " rows compared; ms median "
              << ms[ms.size() / 2] << ", min " << ms.front() << ", max " << ms.back()
              << "; VmRSS before " << before << " kB, VmHWM after " << Status("VmHWM:") << " kB\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "generate") {
        return Generate(args[1], args.size() > 2 ? std::stoi(args[2]) : 11000);
    }
    if (args.size() >= 3 && args[0] == "read") {
        return Read(args[1], args[2], args.size() > 3 ? std::stoi(args[3]) : 20,
                    args.size() > 4 ? args[4] : "");
    }
    if (args.size() == 2 && args[0] == "id") {
        std::cout << StationId(std::stoi(args[1])) << "\n";
        return 0;
    }
    std::cerr << "declaration-bench generate FILE [STATIONS] | read FILE PDV_ID [RUNS] "
                 "[competitors|first] | "
                 "id INDEX\n";
    return 2;
}

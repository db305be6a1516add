#pragma once
// What head office knows of a display as the tests write it, in one line:
// the fields of a report it keeps, head office's own sets.
#include <optional>
#include <string>

#include "office/station_facts.h"

namespace totem::office {

struct ReportFields {
    std::string display;
    std::string version;
    SetProgress progress = SetProgress::Unknown;
    std::optional<PriceTexts> shown;
    std::optional<Instant> shownSince;
    std::optional<Instant> retryAt;
    std::string message;
    Instant receivedAt{};
    std::string shownVersion;
};

inline DisplayReport KeptReport(const ReportFields& f) {
    DisplayReport r;
    r.display = f.display;
    r.said.version = f.version;
    r.said.state = f.progress;
    r.said.shown = f.shown;
    if (f.shownSince) r.said.shownAt = wire::StationTime{*f.shownSince, 0};
    if (f.retryAt) r.said.retryAt = wire::StationTime{*f.retryAt, 0};
    r.message = f.message;
    r.receivedAt = f.receivedAt;
    r.said.shownVersion = f.shownVersion;
    return r;
}

// A set of head office's, not published yet: it names only the products it
// gives.
inline wire::DesiredSet SetOf(const PriceTexts& prices, std::optional<Instant> at = std::nullopt,
                              bool force = false) {
    return {"", wire::NameGiven(prices), at, force};
}

// That set, published.
inline WantedSet Wanted(const std::string& display, const std::string& version,
                        const PriceTexts& prices, std::optional<Instant> at, Instant publishedAt) {
    WantedSet w{display, SetOf(prices, at), publishedAt};
    w.set.version = version;
    return w;
}

}  // namespace totem::office

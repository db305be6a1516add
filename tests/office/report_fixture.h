#pragma once
// A display's report as the tests write it: the fields head office keeps,
// in one line.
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

}  // namespace totem::office

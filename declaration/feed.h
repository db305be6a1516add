#pragma once
// The national "instantané" feed, read as it is published: a ZIP holding one
// XML file in ISO-8859-1, one <pdv> element per station. We stream it (never
// the whole file in memory), keep only the station asked for, and refuse a
// feed that is not what it should be, with a reason.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "competitors.h"
#include "declaration.h"
#include "error.h"

namespace totem::declaration {

struct FeedLimits {
    std::uint64_t maxPackedBytes = 50ull << 20;     // the ZIP as downloaded
    std::uint64_t maxUnpackedBytes = 200ull << 20;  // its XML
    // How many times larger than packed the XML may be: a real feed packs
    // about ten to one, a bomb a thousand to one. Not looked at below the
    // floor, where no ratio can hurt.
    std::uint64_t maxRatio = 100;
    std::uint64_t ratioFloor = 1ull << 20;
};

// Streams the XML of the feed and keeps our station's prices and shortages,
// and with `competitors` the stations they select, read to the feed's end.
// Feed it the bytes in pieces of any size, then Finish().
class StationXmlReader {
public:
    explicit StationXmlReader(std::string pdvId,
                              std::optional<CompetitorSettings> competitors = std::nullopt);
    ~StationXmlReader();
    StationXmlReader(const StationXmlReader&) = delete;
    StationXmlReader& operator=(const StationXmlReader&) = delete;

    // An error ends the reading; so does our station's end tag (Done())
    // when no competitors are asked for.
    Result<void> Feed(const char* bytes, std::size_t size);
    bool Done() const;
    Result<Declaration> Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The feed's ZIP file, within the limits.
Result<Declaration> ReadFeedZip(
    const std::filesystem::path& zip, std::string_view pdvId, const FeedLimits& limits = {},
    const std::optional<CompetitorSettings>& competitors = std::nullopt);

}  // namespace totem::declaration

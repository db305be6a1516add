#include "source.h"

#include "feed_url.h"
#include "platform/state_dir.h"

namespace totem::declaration {

namespace {

// The file a download leaves once it has proved a good feed.
std::filesystem::path KeptFile(const std::filesystem::path& workDir) {
    return workDir / "instantane.zip";
}

// The feed at `path` as the settings read it. Stations chosen by distance
// are chosen as they pass once our position is known: without it from the
// last reading, a first pass, which stops at our station, finds it, so that
// the stations before ours are not held until then.
Result<Declaration> ReadFeed(const std::filesystem::path& path, const DeclarationSettings& settings,
                             const FeedLimits& limits) {
    auto competitors = settings.competitors;
    if (competitors && competitors->pdvIds.empty() && !competitors->lastPosition) {
        const auto own = ReadFeedZip(path, settings.pdvId, limits);
        // No position: no station is at a distance from nowhere.
        if (!own || !own->position) return own;
        competitors->lastPosition = own->position;
    }
    return ReadFeedZip(path, settings.pdvId, limits, competitors);
}

}  // namespace

Result<Declaration> LoadDeclaration(const DeclarationSettings& settings,
                                    const std::filesystem::path& workDir, FetchOptions fetch,
                                    const FeedLimits& limits) {
    if (!IsUrlSource(settings.source)) {
        return ReadFeed(platform::PathOfUtf8(settings.source), settings, limits);
    }
    if (!settings.caFile.empty()) fetch.caFile = settings.caFile;
    fetch.maxBytes = std::min(fetch.maxBytes, limits.maxPackedBytes);
    const std::filesystem::path fresh = workDir / "instantane.new.zip";
    const auto fetched = FetchFeed(settings.source, fresh, fetch);
    if (!fetched) return tl::unexpected(fetched.error());
    auto declared = ReadFeed(fresh, settings, limits);
    std::error_code ec;
    if (!declared) {
        std::filesystem::remove(fresh, ec);
        return tl::unexpected(declared.error());
    }
    std::filesystem::rename(fresh, KeptFile(workDir), ec);
    return std::move(*declared);
}

std::optional<KeptDeclaration> LoadKeptDeclaration(const DeclarationSettings& settings,
                                                   const std::filesystem::path& workDir,
                                                   const FeedLimits& limits) {
    if (!IsUrlSource(settings.source)) return std::nullopt;
    const std::filesystem::path kept = KeptFile(workDir);
    std::error_code ec;
    // The download wrote it: its time is when the feed was read good.
    const auto written = std::filesystem::last_write_time(kept, ec);
    if (ec) return std::nullopt;
    auto declared = ReadFeed(kept, settings, limits);
    if (!declared) return std::nullopt;
    return KeptDeclaration{std::move(*declared), std::chrono::floor<std::chrono::seconds>(
                                                     std::chrono::file_clock::to_sys(written))};
}

}  // namespace totem::declaration

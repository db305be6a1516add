#include "source.h"

#include "feed_url.h"

namespace totem::declaration {

namespace {

// The file a download leaves once it has proved a good feed.
std::filesystem::path KeptFile(const std::filesystem::path& workDir) {
    return workDir / "instantane.zip";
}

}  // namespace

tl::expected<Declaration, LoadError> LoadDeclaration(const DeclarationSettings& settings,
                                                     const std::filesystem::path& workDir,
                                                     FetchOptions fetch, const FeedLimits& limits) {
    const auto feedError = [](const FeedError& e) {
        return tl::unexpected(LoadError{FeedErrorName(e.code), e.message});
    };
    if (!IsUrlSource(settings.source)) {
        auto declared = ReadFeedZip(settings.source, settings.pdvId, limits, settings.competitors);
        if (!declared) return feedError(declared.error());
        return std::move(*declared);
    }
    if (!settings.caFile.empty()) fetch.caFile = settings.caFile;
    fetch.maxBytes = std::min(fetch.maxBytes, limits.maxPackedBytes);
    const std::filesystem::path fresh = workDir / "instantane.new.zip";
    const auto fetched = FetchFeed(settings.source, fresh, fetch);
    if (!fetched) {
        return tl::unexpected(
            LoadError{FetchErrorName(fetched.error().code), fetched.error().message});
    }
    auto declared = ReadFeedZip(fresh, settings.pdvId, limits, settings.competitors);
    std::error_code ec;
    if (!declared) {
        std::filesystem::remove(fresh, ec);
        return feedError(declared.error());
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
    auto declared = ReadFeedZip(kept, settings.pdvId, limits, settings.competitors);
    if (!declared) return std::nullopt;
    return KeptDeclaration{std::move(*declared), std::chrono::floor<std::chrono::seconds>(
                                                     std::chrono::file_clock::to_sys(written))};
}

}  // namespace totem::declaration

/*
 * Loads the declaration from a local file or a download, and brings the errors of both the fetch
 * and the feed reader into one LoadError. A local file is read in place; only a URL makes use of
 * `workDir`.
 */
#include "source.h"

#include "feed_url.h"

namespace totem::declaration {

tl::expected<Declaration, LoadError> LoadDeclaration(const DeclarationSettings& settings,
                                                     const std::filesystem::path& workDir,
                                                     FetchOptions fetch, const FeedLimits& limits) {
    const auto feedError = [](const FeedError& e) {
        return tl::unexpected(LoadError{FeedErrorName(e.code), e.message});
    };
    if (!IsUrlSource(settings.source)) {
        auto declared = ReadFeedZip(settings.source, settings.pdvId, limits);
        if (!declared) return feedError(declared.error());
        return std::move(*declared);
    }
    if (!settings.caFile.empty()) fetch.caFile = settings.caFile;
    // The smaller bound wins, so the download stops at the packed size given to the reader.
    fetch.maxBytes = std::min(fetch.maxBytes, limits.maxPackedBytes);
    const std::filesystem::path fresh = workDir / "instantane.new.zip";
    const auto fetched = FetchFeed(settings.source, fresh, fetch);
    if (!fetched) {
        return tl::unexpected(
            LoadError{FetchErrorName(fetched.error().code), fetched.error().message});
    }
    auto declared = ReadFeedZip(fresh, settings.pdvId, limits);
    std::error_code ec;
    if (!declared) {
        std::filesystem::remove(fresh, ec);
        return feedError(declared.error());
    }
    // The rename comes after the reading. Its error is not reported, since the declaration is
    // already in memory and is returned either way.
    std::filesystem::rename(fresh, workDir / "instantane.zip", ec);
    return std::move(*declared);
}

}  // namespace totem::declaration

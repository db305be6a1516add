// The feed's ZIP: one plain XML file inside, unpacked piece by piece into the
// XML reader, within bounds that a damaged or hostile file cannot get round
// (the sizes its headers claim are checked, then the bytes actually unpacked).
#include <zip.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "feed.h"
#include "platform/state_dir.h"

namespace totem::declaration {

namespace {

tl::unexpected<Error> Refuse(Code code, std::string words) {
    return tl::unexpected(Error{code, std::move(words), {}});
}

std::string Megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " Mo"; }

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

Result<Declaration> ReadFeedZip(const std::filesystem::path& path, std::string_view pdvId,
                                const FeedLimits& limits,
                                const std::optional<CompetitorSettings>& competitors) {
    std::error_code ec;
    const std::uint64_t packed = std::filesystem::file_size(path, ec);
    if (ec) {
        return Refuse(Code::Unreadable, "le flux « " + platform::Utf8Of(path) +
                                            " » ne peut pas être lu : " + ec.message());
    }
    if (packed > limits.maxPackedBytes) {
        return Refuse(Code::TooLarge,
                      "le flux fait plus de " + Megabytes(limits.maxPackedBytes) + " : refusé");
    }
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(platform::Utf8Of(path).c_str(),  // UTF-8 on Windows too
                 ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        if (error == ZIP_ER_NOZIP) {
            return Refuse(Code::NotZip, "le flux n'est pas un fichier ZIP");
        }
        zip_error_t z;
        zip_error_init_with_code(&z, error);
        std::string why = zip_error_strerror(&z);
        zip_error_fini(&z);
        const bool damaged = error == ZIP_ER_INCONS || error == ZIP_ER_CRC ||
                             error == ZIP_ER_COMPNOTSUPP || error == ZIP_ER_MULTIDISK;
        return Refuse(damaged ? Code::BadZip : Code::Unreadable,
                      "le ZIP du flux ne peut pas être ouvert : " + why);
    }
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries != 1) {
        return Refuse(Code::BadZip, "le ZIP du flux contient " + std::to_string(entries) +
                                        " fichiers au lieu d'un seul");
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), 0, 0, &st) != 0) {
        return Refuse(Code::BadZip, "le ZIP du flux est endommagé");
    }
    const bool plain =
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || st.encryption_method == ZIP_EM_NONE;
    const bool method = (st.valid & ZIP_STAT_COMP_METHOD) != 0 &&
                        (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE);
    if (!plain || !method || (st.valid & ZIP_STAT_SIZE) == 0 ||
        (st.valid & ZIP_STAT_COMP_SIZE) == 0) {
        return Refuse(Code::BadZip,
                      "le fichier du ZIP du flux est chiffré ou compressé d'une façon inconnue");
    }
    const auto tooLarge = [&] {
        return Refuse(Code::TooLarge, "le fichier du flux, décompressé, dépasse " +
                                          Megabytes(limits.maxUnpackedBytes) + " : refusé");
    };
    const auto bomb = [&] {
        return Refuse(Code::ZipBomb, "le fichier du flux se décompresse plus de " +
                                         std::to_string(limits.maxRatio) +
                                         " fois plus grand qu'il n'est (bombe ZIP) : refusé");
    };
    // Packed size from the header, but never more than the file holds.
    const std::uint64_t ratioBase = std::max<std::uint64_t>(std::min(st.comp_size, packed), 1);
    const auto overRatio = [&](std::uint64_t unpacked) {
        return unpacked > limits.ratioFloor && unpacked / ratioBase >= limits.maxRatio;
    };
    if (st.size > limits.maxUnpackedBytes) return tooLarge();
    if (overRatio(st.size)) return bomb();

    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), 0, 0));
    if (!file) {
        return Refuse(Code::BadZip, std::string("le fichier du ZIP du flux ne s'ouvre pas : ") +
                                        zip_strerror(archive.get()));
    }
    StationXmlReader reader{std::string(pdvId), competitors};
    std::array<char, 64 * 1024> buffer;
    std::uint64_t unpacked = 0;
    // Read to the end even once our station is found: only there does libzip
    // check the file's CRC, and a damaged byte in our own prices must not
    // pass for a price.
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            return Refuse(Code::BadZip, std::string("le ZIP du flux est endommagé : ") +
                                            zip_file_strerror(file.get()));
        }
        if (n == 0) break;
        // The header's sizes may lie: count what really comes out.
        unpacked += static_cast<std::uint64_t>(n);
        if (unpacked > limits.maxUnpackedBytes) return tooLarge();
        if (overRatio(unpacked)) return bomb();
        if (reader.Done()) continue;
        auto fed = reader.Feed(buffer.data(), static_cast<std::size_t>(n));
        if (!fed) return tl::unexpected(fed.error());
    }
    return reader.Finish();
}

}  // namespace totem::declaration

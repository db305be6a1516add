/*
 * Decodes raw resource bytes through one forward cursor, so callers must ask for fields in the
 * order the format stores them. A field read first checks that enough bytes remain and throws
 * std::out_of_range otherwise, which makes a truncated resource fail its test. The icon and
 * version parsers are built on that cursor. The version parser also takes the byte vector itself,
 * because it copies values out by position.
 */
#pragma once
// Takes a program's resources apart: little-endian fields in order, icon
// groups, the blocks of a version record.
#include <windows.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace totem::wine {

// Reads a resource's little-endian fields in order.
class Reader {
public:
    // Only a reference is kept: the vector must outlive the reader.
    explicit Reader(const std::vector<BYTE>& bytes) : bytes_(bytes) {}
    WORD Word() {
        Need(2);
        const WORD w = static_cast<WORD>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return w;
    }
    DWORD Dword() {
        // The low word is read in its own statement because the operands of | have no fixed order
        // of evaluation. Bytes 00 00 04 00 give 0x00040000.
        const WORD low = Word();
        return low | static_cast<DWORD>(Word()) << 16;
    }
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() {
        Need(1);
        return bytes_[pos_++];
    }
    std::wstring String() {
        std::wstring s;
        for (WORD c = Word(); c != 0; c = Word()) s += static_cast<wchar_t>(c);
        return s;
    }
    // A name or a number: "#128" for the number 128, "" for none.
    std::wstring NameOrOrdinal() {
        const WORD first = Word();
        if (first == 0) return L"";
        if (first == 0xFFFF) return L"#" + std::to_wstring(Word());
        // That word was already the first character, so step back and let String() read it again.
        pos_ -= 2;
        return String();
    }
    // Rounds up to a multiple of four from the start of the resource: 5 becomes 8, 8 stays 8.
    void Align() { pos_ = (pos_ + 3) & ~std::size_t{3}; }
    std::size_t Pos() const { return pos_; }
    void Seek(std::size_t pos) { pos_ = pos; }
    bool AtEnd() const { return pos_ >= bytes_.size(); }

private:
    void Need(std::size_t n) const {
        if (pos_ + n > bytes_.size()) throw std::out_of_range("read past the end of the resource");
    }
    const std::vector<BYTE>& bytes_;
    std::size_t pos_ = 0;
};

struct IconImage {
    int width, height, colours, bits;
    bool operator==(const IconImage&) const = default;
};

inline void PrintTo(const IconImage& i, std::ostream* os) {
    *os << i.width << "x" << i.height << " " << i.colours << " colours " << i.bits << " bits";
}

inline std::vector<IconImage> IconGroup(const std::vector<BYTE>& bytes) {
    Reader r(bytes);
    r.Word();                      // reserved
    if (r.Word() != 1) return {};  // not icons
    std::vector<IconImage> images(r.Word());
    for (auto& image : images) {
        image.width = r.Byte();
        image.height = r.Byte();
        image.colours = r.Byte();
        r.Byte();
        r.Word();  // planes
        image.bits = r.Word();
        r.Dword();
        r.Word();  // the icon's number
    }
    return images;
}

// One block of the version record: its key, its value and the blocks in it.
struct VersionNode {
    std::wstring key;
    WORD type = 0;
    std::vector<BYTE> value;
    std::vector<VersionNode> children;

    std::wstring Text() const {
        std::wstring s(reinterpret_cast<const wchar_t*>(value.data()), value.size() / 2);
        while (!s.empty() && s.back() == L'\0') s.pop_back();
        return s;
    }
};

// Leaves the reader on the aligned start of the next block; `r` must be reading `bytes`.
inline VersionNode ReadNode(const std::vector<BYTE>& bytes, Reader& r) {
    const std::size_t start = r.Pos();
    const WORD length = r.Word();
    const WORD valueLength = r.Word();
    VersionNode node;
    node.type = r.Word();
    node.key = r.String();
    r.Align();
    // Text (type 1) counts its length in characters, anything else in bytes: a text length of 5 is
    // 10 bytes.
    const std::size_t valueBytes = node.type == 1 ? valueLength * 2u : valueLength;
    node.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(r.Pos()),
                      bytes.begin() + static_cast<std::ptrdiff_t>(r.Pos() + valueBytes));
    r.Seek(r.Pos() + valueBytes);
    r.Align();
    while (r.Pos() < start + length) node.children.push_back(ReadNode(bytes, r));
    // The block's own length decides where it ends, whatever padding followed its last child.
    r.Seek(start + length);
    r.Align();
    return node;
}

}  // namespace totem::wine

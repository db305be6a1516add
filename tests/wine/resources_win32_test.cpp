// The resources of the built totem.exe, read back through the Windows
// resource calls and taken apart byte by byte: the two dialog templates, the
// icons, the string table and the version record, all in French.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "program_path.h"
#include "res/dialog_templates.h"
#include "res/resource.h"
#include "resource_reader.h"

namespace {

using namespace totem::wine;

// 0x040C in hexadecimal, the form in which it opens the version record's string table key.
constexpr WORD kFrench = MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH);  // 1036
// System window classes by number, as a template stores them after 0xFFFF; 0x0080 reads back as
// "#128".
constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

// The program is loaded once for the whole suite and shared through a static handle, since the
// suite's set-up and the enumeration callbacks are static too.
class Resources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Mapped as data, so nothing in totem.exe runs while its resources are read.
        module_ = LoadLibraryExW(totem::wine::ProgramPath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite() { FreeLibrary(module_); }
    // A fatal failure here keeps the test body from running with a null module, which the resource
    // calls would take for the test program itself.
    void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot load totem.exe"; }

    // Gives an empty vector when the resource is not found. The dialog and version tests assert
    // against that, and IconGroup() throws on its first read.
    static std::vector<BYTE> Load(LPCWSTR type, WORD name) {
        const HRSRC r = FindResourceExW(module_, type, MAKEINTRESOURCEW(name), kFrench);
        if (r == nullptr) return {};
        // The pointer leads into the mapped module and carries no length, so the size is asked for
        // separately and the bytes are copied out.
        const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(module_, r)));
        return std::vector<BYTE>(p, p + SizeofResource(module_, r));
    }
    // The numbers of the resources of `type`, in the module's order.
    static std::vector<ULONG_PTR> Names(LPCWSTR type) {
        std::vector<ULONG_PTR> names;
        EnumResourceNamesW(module_, type, CollectName, reinterpret_cast<LONG_PTR>(&names));
        return names;
    }
    // A numbered resource arrives with its number in the pointer itself, so the cast yields that
    // number. Returning TRUE keeps the enumeration going.
    static BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
        reinterpret_cast<std::vector<ULONG_PTR>*>(names)->push_back(
            reinterpret_cast<ULONG_PTR>(name));
        return TRUE;
    }
    static HMODULE module_;
};
HMODULE Resources::module_ = nullptr;

// The common form in which the shared table and both template formats are compared, field by
// field.
struct Control {
    int id;
    std::wstring kind;  // "#128" and so on for the system classes
    std::wstring text;
    short x, y, cx, cy;
    DWORD style, exStyle;
    bool operator==(const Control&) const = default;
};

// For failure messages only: anything outside ASCII becomes '?', while the comparisons themselves
// use the wide text.
std::string Narrow(const std::wstring& s) {
    std::string n;
    for (wchar_t c : s) n += c < 0x80 ? static_cast<char>(c) : '?';
    return n;
}

// GoogleTest finds this by its name and prints readable controls when a comparison fails.
void PrintTo(const Control& c, std::ostream* os) {
    *os << "id " << c.id << " " << Narrow(c.kind) << " \"" << Narrow(c.text) << "\""
        << " at " << c.x << "," << c.y << " " << c.cx << "x" << c.cy << std::hex << " style 0x"
        << c.style << " ex 0x" << c.exStyle;
}

// Spells a number as Reader::NameOrOrdinal() does, so that both sides compare as text: 0x0082
// gives "#130".
std::wstring Ord(WORD n) { return L"#" + std::to_wstring(n); }

// Widens each char by itself, which is right for ASCII only.
std::wstring Wide(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

// A dialog's controls as the shared table has them (the Linux windows are
// built from the same tables).
template <std::size_t N>
std::vector<Control> TableControls(const std::array<totem::res::TemplateControl, N>& table) {
    using totem::res::ControlKind;
    std::vector<Control> controls;
    for (const totem::res::TemplateControl& c : table) {
        // Every kind but a push button or an edit field is expected as a static control, icons
        // included.
        const WORD kind = c.kind == ControlKind::PushButton ? kButton
                          : c.kind == ControlKind::Edit     ? kEdit
                                                            : kStatic;
        // An icon control names its icon group where other controls have text.
        const std::wstring text =
            c.kind == ControlKind::Icon ? Ord(static_cast<WORD>(c.icon)) : Wide(c.text);
        // The values follow the order of Control's fields; x, y, cx and cy share a type, so a swap
        // among them would compile.
        controls.push_back({c.id, Ord(kind), text, c.x, c.y, c.width, c.height,
                            static_cast<DWORD>(c.style), static_cast<DWORD>(c.exStyle)});
    }
    return controls;
}

// Walks the template from its first byte to its last. Each read moves the cursor, so adding,
// dropping or reordering one shifts every check after it.
TEST_F(Resources, PanelIsTheExtendedTemplateAsDrawn) {
    const auto bytes = Load(RT_DIALOG, IDD_PANEL);
    ASSERT_FALSE(bytes.empty());
    Reader r(bytes);
    EXPECT_EQ(r.Word(), 1);       // version
    EXPECT_EQ(r.Word(), 0xFFFF);  // extended template
    EXPECT_EQ(r.Dword(), 0u);     // help id
    // The extended style comes before the style here, in the header and in each control.
    EXPECT_EQ(r.Dword(), 0x00040000u);
    EXPECT_EQ(r.Dword(), 0x90CA18C4u);
    // The count sits in the middle of the header, so it is kept until the controls are reached.
    const WORD count = r.Word();
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), totem::res::kPanelWidth);
    EXPECT_EQ(r.Short(), totem::res::kPanelHeight);
    EXPECT_EQ(r.NameOrOrdinal(), L"");  // no menu
    EXPECT_EQ(r.NameOrOrdinal(), L"");  // no class of its own
    EXPECT_EQ(r.String(), Wide(totem::res::kPanelCaption));
    EXPECT_EQ(r.Word(), 8);  // points
    EXPECT_EQ(r.Word(), 0);  // weight
    EXPECT_EQ(r.Byte(), 0);  // not italic
    EXPECT_EQ(r.Byte(), 1);  // DEFAULT_CHARSET
    EXPECT_EQ(r.String(), L"MS Sans Serif");

    const std::vector<Control> expected = TableControls(totem::res::kPanelControls);
    // Fatal, because the loop below follows the expected list: with another count it would run
    // past the controls or leave some unread.
    ASSERT_EQ(count, expected.size());
    for (const Control& want : expected) {
        // Each control starts on a multiple of four, and the texts before it can end anywhere.
        r.Align();
        EXPECT_EQ(r.Dword(), 0u);  // help id
        Control got{};
        got.exStyle = r.Dword();
        got.style = r.Dword();
        got.x = r.Short();
        got.y = r.Short();
        got.cx = r.Short();
        got.cy = r.Short();
        // Four bytes here, where the standard template has two. 0xFFFFFFFF becomes -1.
        got.id = static_cast<int>(r.Dword());
        got.kind = r.NameOrOrdinal();
        got.text = r.NameOrOrdinal();
        // A length of zero also means that no bytes need skipping before the next control.
        EXPECT_EQ(r.Word(), 0);  // no creation data
        EXPECT_EQ(got, want);
    }
    // Nothing may follow the last control, so a control beyond the count would show up here.
    EXPECT_TRUE(r.AtEnd());
}

// The standard format differs from the panel's: it has no version words or help ids, the style
// comes before the extended style, and the font is a size and a name only.
TEST_F(Resources, AboutIsTheStandardTemplateAsDrawn) {
    const auto bytes = Load(RT_DIALOG, IDD_ABOUT);
    ASSERT_FALSE(bytes.empty());
    Reader r(bytes);
    EXPECT_EQ(r.Dword(), 0x80C800C0u);
    EXPECT_EQ(r.Dword(), 0u);
    const WORD count = r.Word();
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), totem::res::kAboutWidth);
    EXPECT_EQ(r.Short(), totem::res::kAboutHeight);
    EXPECT_EQ(r.NameOrOrdinal(), L"");
    EXPECT_EQ(r.NameOrOrdinal(), L"");
    EXPECT_EQ(r.String(), Wide(totem::res::kAboutCaption));
    EXPECT_EQ(r.Word(), 8);
    EXPECT_EQ(r.String(), L"MS Sans Serif");

    // The About text says 1.00, where the version record says 1.01.
    EXPECT_STREQ(totem::res::kAboutControls[1].text, "Version 1.00");
    const std::vector<Control> expected = TableControls(totem::res::kAboutControls);
    ASSERT_EQ(count, expected.size());
    for (const Control& want : expected) {
        r.Align();
        Control got{};
        got.style = r.Dword();
        got.exStyle = r.Dword();
        got.x = r.Short();
        got.y = r.Short();
        got.cx = r.Short();
        got.cy = r.Short();
        // Goes through short to keep the sign: 0xFFFF becomes -1, as the panel's four-byte id
        // does, and not 65535.
        got.id = static_cast<short>(r.Word());
        got.kind = r.NameOrOrdinal();
        got.text = r.NameOrOrdinal();
        EXPECT_EQ(r.Word(), 0);
        EXPECT_EQ(got, want);
    }
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(Resources, StringTableHoldsTheMenuEntryOnly) {
    wchar_t text[64] = {};
    // LoadStringW returns the number of characters copied, 0 when the string is missing.
    EXPECT_GT(LoadStringW(module_, IDS_ABOUT_MENU, text, 64), 0);
    EXPECT_STREQ(text, L"&A propos de kolmeta...");
    // Strings come in blocks of sixteen; 101 is in block 7, and no other
    // block (no application title) exists.
    EXPECT_EQ(Names(RT_STRING), std::vector<ULONG_PTR>{IDS_ABOUT_MENU / 16 + 1});
}

TEST_F(Resources, IconsAreSixteenColourPictures) {
    // Vectors compare in order, so the 32x32 picture must come first in the group and the 16x16
    // one second.
    EXPECT_EQ(IconGroup(Load(RT_GROUP_ICON, IDI_ABOUT)),
              (std::vector<IconImage>{{32, 32, 16, 4}, {16, 16, 16, 4}}));
    EXPECT_EQ(IconGroup(Load(RT_GROUP_ICON, IDI_PANEL)), (std::vector<IconImage>{{32, 32, 16, 4}}));
    // The lowest-numbered group is the one the program file shows.
    EXPECT_EQ(Names(RT_GROUP_ICON), (std::vector<ULONG_PTR>{IDI_ABOUT, IDI_PANEL}));
}

TEST_F(Resources, VersionRecordIsFrenchWithEveryKeyInOrder) {
    const auto bytes = Load(RT_VERSION, 1);
    ASSERT_FALSE(bytes.empty());
    Reader r(bytes);
    // Reads the whole tree at once; the checks below then go through it from the root.
    const VersionNode root = ReadNode(bytes, r);
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");

    // Must hold before the copy below, which takes that many bytes whatever the value's size.
    ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    // Copied rather than cast, since a vector of bytes promises no alignment for the structure.
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, 0x4u);
    EXPECT_EQ(fixed.dwFileType, 1u);
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
    EXPECT_EQ(fixed.dwFileDateMS, 0u);
    EXPECT_EQ(fixed.dwFileDateLS, 0u);

    // Fatal, since both children are then taken by index.
    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& strings = root.children[0];
    EXPECT_EQ(strings.key, L"StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    EXPECT_EQ(strings.children[0].key, L"040c04b0");
    const std::vector<std::pair<std::wstring, std::wstring>> expected{
        {L"Comments", L""},
        {L"CompanyName", L""},
        {L"FileDescription", L"commande TKV3RA MIRAX"},
        {L"FileVersion", L"1.01"},
        {L"InternalName", L""},
        {L"LegalCopyright", L"Copyright (C) 2026 kolmeta"},
        {L"LegalTrademarks", L""},
        {L"OriginalFilename", L""},
        {L"PrivateBuild", L""},
        {L"ProductName", L""},
        {L"ProductVersion", L""},
        {L"SpecialBuild", L""},
    };
    // A list of pairs, not a map, so that the order of the keys and any duplicate count in the
    // comparison. Text() drops closing zeros, so a value holding nothing else equals L"".
    std::vector<std::pair<std::wstring, std::wstring>> got;
    for (const auto& s : strings.children[0].children) got.emplace_back(s.key, s.Text());
    EXPECT_EQ(got, expected);

    const VersionNode& vars = root.children[1];
    EXPECT_EQ(vars.key, L"VarFileInfo");
    ASSERT_EQ(vars.children.size(), 1u);
    EXPECT_EQ(vars.children[0].key, L"Translation");
    // The same pair as in the key 040c04b0, as two little-endian words: 0C 04 is 0x040C and B0 04
    // is 0x04B0.
    EXPECT_EQ(vars.children[0].value, (std::vector<BYTE>{0x0C, 0x04, 0xB0, 0x04}));
}

// Counts the resources of the program, and those in another language.
struct LanguageCount {
    int resources = 0;
    std::vector<WORD> notFrench;
};

// Innermost of three nested enumerations: called once per language of a resource, so one present
// in two languages counts twice.
BOOL CALLBACK CountLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR count) {
    auto* c = reinterpret_cast<LanguageCount*>(count);
    ++c->resources;
    if (language != kFrench) c->notFrench.push_back(language);
    return TRUE;
}

BOOL CALLBACK CountName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR count) {
    EnumResourceLanguagesW(module, type, name, CountLanguage, count);
    return TRUE;
}

// Outermost step: each type leads to its names, and each name to its languages. The same
// LanguageCount pointer is handed down through all three.
BOOL CALLBACK CountType(HMODULE module, LPWSTR type, LONG_PTR count) {
    EnumResourceNamesW(module, type, CountName, count);
    return TRUE;
}

TEST_F(Resources, EveryResourceIsFrench) {
    LanguageCount count;
    EnumResourceTypesW(module_, CountType, reinterpret_cast<LONG_PTR>(&count));
    // Two dialogs, two icon groups and their three pictures, one string
    // block, the version record.
    EXPECT_EQ(count.resources, 9);
    // Means something only together with the count above: an enumeration that found nothing would
    // leave this list empty too.
    EXPECT_TRUE(count.notFrench.empty());
}

}  // namespace

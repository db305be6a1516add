/*
 * Decodes form text into name and value pairs, encodes such pairs back, and checks a submitted
 * body against the names it may hold. ParseForm builds on SplitForm, which cuts at '&' and '='
 * before it decodes, so that an escaped separator stays inside its name or value. ParseForm stops
 * at the first field it refuses and hands back no partial form.
 */
#include "http/form.h"

#include <algorithm>
#include <cstdint>

#include "http/message.h"

namespace totem::http {
namespace {

// Well-formed UTF-8 (no overlong form, no surrogate), with no control
// character but tabs and line breaks.
bool CleanText(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7F) return false;
            ++i;
            continue;
        }
        std::size_t more = 0;
        std::uint32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The sequence's last byte is at i + more, so a text cut in the middle of a character is
        // refused before the loop reads past the end.
        if (i + more >= s.size()) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3F);
        }
        // Lead bytes alone do not rule out overlong forms: E0 80 AF decodes to 0x2F, below the
        // 0x800 that three bytes must reach.
        const std::uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace

std::string FormDecode(std::string_view part) {
    std::string plus(part);
    // Blanks first, escapes second: "a+b%2Bc" becomes "a b+c", while the other order would turn
    // the escaped plus into a blank too.
    std::replace(plus.begin(), plus.end(), '+', ' ');
    return PercentDecode(plus);
}

std::vector<std::pair<std::string, std::string>> SplitForm(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> fields;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view item = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        // The first '=' separates, later ones belong to the value: "a=1=2" gives a the value
        // "1=2".
        fields.emplace_back(FormDecode(item.substr(0, eq)), eq == std::string_view::npos
                                                                ? std::string()
                                                                : FormDecode(item.substr(eq + 1)));
    }
    return fields;
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    const auto put = [&out](const std::string& text) {
        for (const char c : text) {
            const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                               (c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '.' ||
                               c == '~';
            if (plain) {
                out += c;
            } else {
                out += '%';
                // The cast keeps bytes from 0x80 up from becoming negative indexes where char is
                // signed: "é", bytes C3 A9, is written "%C3%A9".
                out += kHex[static_cast<unsigned char>(c) >> 4];
                out += kHex[static_cast<unsigned char>(c) & 0xF];
            }
        }
    };
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        put(name);
        out += '=';
        put(value);
    }
    return out;
}

Result<Form> ParseForm(std::string_view body, const std::vector<std::string_view>& allowed) {
    const auto refuse = [](std::string words) {
        return tl::unexpected(Error{Code::Form, std::move(words), {}});
    };
    Form form;
    for (auto& [key, value] : SplitForm(body)) {
        // An unknown name is the client's own text, so it is quoted only if it passes CleanText;
        // otherwise "?" stands in its place.
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return refuse("champ inconnu : « " + (CleanText(key) ? key : "?") + " »");
        if (!CleanText(value)) return refuse("« " + key + " » contient un caractère refusé");
        // The key is copied, not moved, since the refusal still has to name it.
        if (!form.emplace(key, std::move(value)).second)
            return refuse("« " + key + " » est donné deux fois");
    }
    return form;
}

std::string FormField(const Form& form, std::string_view name) {
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

}  // namespace totem::http

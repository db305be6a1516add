/*
 * Turns a simple price pattern into French words and a sample price. Parse reads the pattern into
 * a list of atoms, or gives up on the first thing it does not know; DescribePriceForm then walks
 * that list once, adding to the example and the words together. "^[0-9]{1,2},[0-9]{3}$" becomes a
 * run of 1 to 2 digits, a comma and a run of 3, hence "1,859" and "un ou deux chiffres, une
 * virgule, trois chiffres".
 */
#include "price_form.h"

#include <vector>

namespace totem::station {

namespace {

constexpr int kUnbounded = -1;

// Either a run of `min` to `max` digits or one separator, which Parse accepts only when it occurs
// exactly once.
struct Atom {
    char literal = 0;  // 0: digits
    int min = 1;
    int max = 1;  // kUnbounded for "+"
};

bool IsSeparator(char c) { return c == ',' || c == '.' || c == ' ' || c == '-' || c == ':'; }

// "{3}" or "{1,2}" at the start of `p`; the count of characters read.
std::size_t ReadCount(std::string_view p, Atom& a) {
    const auto close = p.find('}');
    if (close == std::string_view::npos) return 0;
    const std::string_view inside = p.substr(1, close - 1);
    const auto comma = inside.find(',');
    // Takes one or two digits, so a count is at most 99 and cannot overflow; an empty side, as in
    // "{2,}", fails.
    const auto number = [](std::string_view digits, int& out) {
        // RE2 reads "{02}" as text, not as a count.
        if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0'))
            return false;
        out = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    if (comma == std::string_view::npos) {
        if (!number(inside, a.min)) return 0;
        a.max = a.min;
    } else if (!number(inside.substr(0, comma), a.min) ||
               !number(inside.substr(comma + 1), a.max)) {
        // `a` may be half written by now; Parse drops the whole pattern on 0, so it is not used.
        return 0;
    }
    // Both braces are counted: "{1,2}" gives 5.
    return close + 1;
}

std::optional<std::vector<Atom>> Parse(std::string_view p) {
    // Unanchored, a pattern accepts text around its match: no form to tell.
    if (p.size() < 3 || p.front() != '^' || p.back() != '$') return std::nullopt;
    // If the final "$" was escaped, a lone backslash is left at the end, and the loop refuses it.
    p = p.substr(1, p.size() - 2);
    std::vector<Atom> atoms;
    std::size_t i = 0;
    while (i < p.size()) {
        Atom a;
        const std::string_view rest = p.substr(i);
        if (rest.substr(0, 5) == "[0-9]") {
            i += 5;
        } else if (rest.substr(0, 2) == "\\d") {
            i += 2;
        } else if (rest.size() >= 2 && rest[0] == '\\' && IsSeparator(rest[1])) {
            a.literal = rest[1];
            i += 2;
        } else if (IsSeparator(rest[0]) && rest[0] != '.') {  // a bare "." is any character
            a.literal = rest[0];
            i += 1;
        } else {
            return std::nullopt;
        }
        // One quantifier at most is read here. A "*", or the "?" of a lazy "+?", is left for the
        // next turn, where it matches no atom and ends the parse.
        if (i < p.size() && p[i] == '?') {
            a.min = 0;
            i += 1;
        } else if (i < p.size() && p[i] == '+') {
            a.max = kUnbounded;
            i += 1;
        } else if (i < p.size() && p[i] == '{') {
            const std::size_t n = ReadCount(p.substr(i), a);
            if (n == 0) return std::nullopt;
            i += n;
        }
        if (a.literal != 0 && (a.min != 1 || a.max != 1)) return std::nullopt;
        if (a.max != kUnbounded && a.max < a.min) return std::nullopt;
        // Digits next to digits are one run: "[0-9][0-9]" is two digits.
        if (!atoms.empty() && a.literal == 0 && atoms.back().literal == 0) {
            // Bounds add up: "[0-9]{1,2}[0-9]?" is one run of 1 to 3 digits. kUnbounded is a
            // marker, not a number, and must stay out of the sum.
            Atom& run = atoms.back();
            run.min += a.min;
            run.max = (run.max == kUnbounded || a.max == kUnbounded) ? kUnbounded : run.max + a.max;
        } else {
            atoms.push_back(a);
        }
    }
    if (atoms.empty()) return std::nullopt;
    return atoms;
}

std::string Count(int n) {
    static const char* const kWords[] = {"zéro", "un",   "deux", "trois", "quatre", "cinq",
                                         "six",  "sept", "huit", "neuf",  "dix"};
    return n >= 0 && n <= 10 ? kWords[n] : std::to_string(n);
}

std::string Digits(int n) { return Count(n) + (n == 1 ? " chiffre" : " chiffres"); }

std::string DigitWords(const Atom& a) {
    // The unbounded case goes first, as its `max` of -1 would mislead the comparisons below.
    if (a.max == kUnbounded) return "au moins " + Digits(std::max(a.min, 1));
    if (a.min == a.max) return Digits(a.min);
    if (a.min == 0 && a.max == 1) return "un chiffre facultatif";
    if (a.min == 0) return "jusqu'à " + Digits(a.max);
    // 1 to 2 gives "un ou deux chiffres", 1 to 3 "de un à trois chiffres".
    if (a.max == a.min + 1) return Count(a.min) + " ou " + Digits(a.max);
    return "de " + Count(a.min) + " à " + Digits(a.max);
}

std::string LiteralWords(char c) {
    switch (c) {
        case ',': return "une virgule";
        case '.': return "un point";
        case ' ': return "une espace";
        case '-': return "un tiret";
        // Only ":" gets here, the last character IsSeparator accepts; a separator added there
        // needs its case here.
        default: return "deux-points";
    }
}

}  // namespace

std::optional<PriceForm> DescribePriceForm(std::string_view pattern) {
    const auto atoms = Parse(pattern);
    if (!atoms) return std::nullopt;
    // The example's digits read like a price: 1, 8, 5, 9, then again.
    static constexpr std::string_view kDigits = "1859";
    // Kept across runs, so that the digits after the comma carry on from those before it.
    std::size_t next = 0;
    PriceForm form;
    for (const Atom& a : *atoms) {
        if (!form.words.empty()) form.words += ", ";
        if (a.literal != 0) {
            form.example += a.literal;
            form.words += LiteralWords(a.literal);
            continue;
        }
        // The shortest form is shown: an optional run adds words but no digit to the example.
        for (int d = 0; d < a.min; ++d) form.example += kDigits[next++ % kDigits.size()];
        form.words += DigitWords(a);
    }
    // Happens when every digit is optional, as in "^[0-9]?$".
    if (form.example.empty()) return std::nullopt;
    return form;
}

}  // namespace totem::station

/*
 * Compiles a display's price pattern with RE2 and prepares the texts shown to a user who gets it
 * wrong. Compile is the way in for a configured pattern: it returns either a refusal in French or
 * a PricePattern whose expression is known to be good, so Matches needs no check of its own. The
 * expected form is worked out once, at construction, and copies share the compiled expression.
 */
#include "price_pattern.h"

#include <re2/re2.h>

#include "price_form.h"

namespace totem::station {

namespace {

const char* ErrorWords(RE2::ErrorCode code) {
    switch (code) {
        case RE2::ErrorBadEscape: return "séquence d'échappement invalide";
        case RE2::ErrorBadCharClass: return "classe de caractères invalide";
        case RE2::ErrorBadCharRange: return "intervalle de caractères invalide";
        case RE2::ErrorMissingBracket: return "crochet « ] » manquant";
        case RE2::ErrorMissingParen: return "parenthèses mal appariées";
        case RE2::ErrorTrailingBackslash: return "« \\ » à la fin";
        case RE2::ErrorRepeatArgument: return "répétition sans rien à répéter";
        case RE2::ErrorRepeatSize: return "nombre de répétitions invalide";
        case RE2::ErrorRepeatOp: return "répétition invalide";
        case RE2::ErrorBadPerlOp: return "construction (?…) inconnue";
        case RE2::ErrorBadUTF8: return "texte UTF-8 invalide";
        case RE2::ErrorBadNamedCapture: return "nom de groupe invalide";
        case RE2::ErrorPatternTooLarge: return "motif trop grand";
        default: return "motif impossible à compiler";
    }
}

// The described form is used only if its example passes the real pattern; otherwise the user is
// shown the pattern itself. The default pattern gives "1,859 attendu : un chiffre, une virgule,
// trois chiffres".
std::string ExpectedText(const std::string& text, const RE2& re) {
    if (const auto form = DescribePriceForm(text); form && RE2::PartialMatch(form->example, re)) {
        return form->example + " attendu : " + form->words;
    }
    return "attendu : le motif « " + text + " »";
}

}  // namespace

// Compiled on first use, then copied. The result is not tested, so kDefaultPricePattern must
// remain a pattern that compiles.
PricePattern::PricePattern() {
    static const PricePattern kDefault = *Compile(kDefaultPricePattern);
    *this = kDefault;
}

// `expected_` is built from the two other members, not from the moved-from parameters, so it must
// stay declared after them.
PricePattern::PricePattern(std::shared_ptr<const re2::RE2> re, std::string text)
    : re_(std::move(re)), text_(std::move(text)), expected_(ExpectedText(text_, *re_)) {}

Result<PricePattern> PricePattern::Compile(std::string_view text) {
    // Checked before RE2 sees the text; the length is in bytes, and exactly kMaxPatternLength
    // still passes.
    if (text.size() > kMaxPatternLength) {
        return tl::unexpected(Error{Code::BadPattern,
                                    "motif de prix trop long (" + std::to_string(text.size()) +
                                        " caractères, " + std::to_string(kMaxPatternLength) +
                                        " au plus)",
                                    {}});
    }
    RE2::Options options;
    options.set_log_errors(false);  // the caller says why, in French
    auto re = std::make_shared<const RE2>(re2::StringPiece(text.data(), text.size()), options);
    if (!re->ok()) {
        std::string why = std::string("motif de prix invalide : ") + ErrorWords(re->error_code());
        if (!re->error_arg().empty()) why += " (« " + re->error_arg() + " »)";
        return tl::unexpected(Error{Code::BadPattern, std::move(why), {}});
    }
    return PricePattern(std::move(re), std::string(text));
}

bool PricePattern::Matches(std::string_view price) const {
    // A partial match: without "^" and "$" in the pattern, text around the match is accepted too.
    return RE2::PartialMatch(re2::StringPiece(price.data(), price.size()), *re_);
}

}  // namespace totem::station

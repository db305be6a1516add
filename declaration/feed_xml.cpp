// The feed's XML, streamed with expat. Every element but our station's and
// the competitors' is skipped as it passes, so memory does not grow with the
// feed.
#include <expat.h>

#include <cstring>

#include "border/ascii.h"
#include "feed.h"
#include "paris_time.h"

namespace totem::declaration {

namespace {

// expat passes attributes as name, value, name, value and a closing null, hence the step of two.
// Null means the attribute is absent; one written empty gives an empty string, so a caller can
// tell the two apart.
const char* Attribute(const XML_Char** attrs, const char* name) {
    for (std::size_t i = 0; attrs[i] != nullptr; i += 2) {
        if (std::strcmp(attrs[i], name) == 0) return attrs[i + 1];
    }
    return nullptr;
}

using border::EqualIgnoringCase;

// An address or a town longer than this is cut: a hostile feed cannot grow
// the competitors it leaves us.
constexpr std::size_t kMostText = 200;

}  // namespace

// The state the expat callbacks share, reached through the parser's user data pointer, so it must
// stay at one address. At any moment the parser is outside a station, in ours or in a
// competitor's: stationDepth and competitorDepth are never both non-zero.
struct StationXmlReader::State {
    XML_Parser parser = nullptr;
    Declaration declaration;
    bool sawDeclaration = false;  // <?xml ... encoding=...?>
    int depth = 0;
    int stationDepth = 0;  // inside our <pdv> while not zero
    bool found = false;
    bool finished = false;
    std::optional<Error> error;
    std::optional<CompetitorPicker> picker;
    std::optional<Competitor> competitor;  // the one being read
    int competitorDepth = 0;
    // Points into competitor, so it must not outlive it; OnEnd clears it before the competitor is
    // moved away.
    std::string* text = nullptr;  // the <adresse> or <ville> being read

    // Keeps the first error only, since expat may still make a callback after being stopped. The
    // handler that called this goes on running too and must return by itself. XML_FALSE makes the
    // stop final: the parser cannot be resumed.
    void Fail(Code code, std::string words) {
        if (!error) error = Error{code, std::move(words), {}};
        XML_StopParser(parser, XML_FALSE);
    }

    std::string Where() const {
        return " (ligne " + std::to_string(XML_GetCurrentLineNumber(parser)) + ")";
    }

    // When this gives nullopt the error is already recorded, so the callers just return.
    std::optional<Instant> Time(const char* text, const char* what, Fuel fuel) {
        const auto t = ParseFeedTime(text ? text : "");
        if (!t) {
            Fail(Code::BadDate, std::string("date ") + what + " de " + FuelName(fuel) +
                                    " invalide « " + (text ? text : "") + " »" + Where());
        }
        return t;
    }

    void OnPrice(const XML_Char** attrs) {
        const char* id = Attribute(attrs, "id");
        const char* name = Attribute(attrs, "nom");
        const char* value = Attribute(attrs, "valeur");
        if (id == nullptr && name == nullptr && value == nullptr) return;  // an empty <prix/>
        const auto fuel = ParseFuel(id ? id : name ? name : "");
        // Tested before the value and the date, so a bad price for an unknown fuel does not fail
        // the feed.
        if (!fuel) return;  // a fuel this feed did not have when we were written
        const auto milli = ParseFeedValue(value ? value : "");
        if (!milli) {
            Fail(Code::BadPrice, std::string("le prix déclaré du ") + FuelName(*fuel) +
                                     " n'est pas un nombre : « " + (value ? value : "") + " »" +
                                     Where());
            return;
        }
        const auto at = Time(Attribute(attrs, "maj"), "de mise à jour", *fuel);
        if (!at) return;
        auto& slot = declaration.prices[FuelIndex(*fuel)];
        // A fuel listed twice keeps its latest date, whatever the order in the file; on equal
        // dates the later element wins.
        if (!slot || slot->declaredAt <= *at) slot = DeclaredPrice{*milli, *at};
    }

    // Another station's price: kept as published, its errors its own.
    void OnCompetitorPrice(const XML_Char** attrs) {
        const char* id = Attribute(attrs, "id");
        const char* name = Attribute(attrs, "nom");
        const auto fuel = ParseFuel(id ? id : name ? name : "");
        if (!fuel) return;
        const char* value = Attribute(attrs, "valeur");
        const char* maj = Attribute(attrs, "maj");
        // Nothing here calls Fail: a competitor's unreadable value or date is stored as empty, and
        // the reading goes on.
        CompetitorPrice p;
        p.value = std::string(value ? value : "").substr(0, 16);
        p.milli = ParseFeedValue(p.value);
        p.maj = ParseFeedTime(maj ? maj : "");
        auto& slot = competitor->prices[FuelIndex(*fuel)];
        // A dated price never gives way to an undated one. An undated entry gives way to whatever
        // follows; between two dates the later wins, and on a tie the last one read.
        if (!slot || !slot->maj || (p.maj && *slot->maj <= *p.maj)) slot = std::move(p);
    }

    static void XMLCALL OnText(void* self, const XML_Char* text, int size) {
        auto* s = static_cast<State*>(self);
        if (s->text == nullptr || s->text->size() >= kMostText) return;
        // expat may split one text over several calls, so the pieces are appended. With 195 bytes
        // held and 10 arriving, 5 are kept; the test above keeps the subtraction from going below
        // zero.
        s->text->append(text, std::min<std::size_t>(static_cast<std::size_t>(size),
                                                    kMostText - s->text->size()));
    }

    void OnShortage(const XML_Char** attrs) {
        const char* id = Attribute(attrs, "id");
        const char* name = Attribute(attrs, "nom");
        const auto fuel = ParseFuel(id ? id : name ? name : "");
        if (!fuel) return;
        const auto since = Time(Attribute(attrs, "debut"), "de début de rupture", *fuel);
        if (!since) return;
        Shortage s{*since, std::nullopt, false};
        const char* end = Attribute(attrs, "fin");
        // An absent or empty end leaves until empty. One that is present but unreadable fails the
        // whole feed, as a bad start does.
        if (end != nullptr && end[0] != '\0') {
            s.until = Time(end, "de fin de rupture", *fuel);
            if (!s.until) return;
        }
        const char* type = Attribute(attrs, "type");
        // Only the first six letters count, so "definitive" and "definitif" both match. An absent
        // type means not permanent.
        s.permanent = type != nullptr && std::strncmp(type, "defini", 6) == 0;
        auto& slot = declaration.shortages[FuelIndex(*fuel)];
        if (!slot || slot->since <= s.since) slot = s;
    }

    static void XMLCALL OnXmlDecl(void* self, const XML_Char*, const XML_Char* encoding, int) {
        auto* s = static_cast<State*>(self);
        s->sawDeclaration = true;
        // XML that names no encoding is UTF-8 by default. Only these two names pass, so UTF-16 is
        // refused although expat can read it.
        const std::string_view e = encoding ? encoding : "UTF-8";
        if (!EqualIgnoringCase(e, "ISO-8859-1") && !EqualIgnoringCase(e, "UTF-8")) {
            s->Fail(Code::WrongEncoding,
                    "le XML du flux est en « " + std::string(e) + " » au lieu d'ISO-8859-1");
        }
    }

    static int XMLCALL OnUnknownEncoding(void*, const XML_Char*, XML_Encoding*) {
        // Makes expat stop with XML_ERROR_UNKNOWN_ENCODING, which Check turns into WrongEncoding
        // unless OnXmlDecl has already recorded its own error.
        return XML_STATUS_ERROR;
    }

    static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                  int) {
        // The feed has no DTD; one can only be there to declare entities
        // (a "billion laughs") or to fetch outside files.
        static_cast<State*>(self)->Fail(
            Code::XmlBomb, "le XML du flux contient une DTD (déclarations d'entités) : refusé");
    }

    static void XMLCALL OnEntity(void* self, const XML_Char*, int, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
        static_cast<State*>(self)->Fail(Code::XmlBomb,
                                        "le XML du flux déclare des entités : refusé");
    }

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attrs) {
        auto* s = static_cast<State*>(self);
        ++s->depth;
        // expat reports the XML declaration before any element, so the flag is settled by the time
        // the root opens.
        if (!s->sawDeclaration) {
            s->Fail(Code::WrongEncoding,
                    "le XML du flux ne déclare pas son encodage (ISO-8859-1 attendu)");
            return;
        }
        if (s->competitorDepth != 0) {
            if (s->depth != s->competitorDepth + 1) return;
            if (std::strcmp(name, "prix") == 0) s->OnCompetitorPrice(attrs);
            if (std::strcmp(name, "adresse") == 0) s->text = &s->competitor->address;
            if (std::strcmp(name, "ville") == 0) s->text = &s->competitor->town;
            return;
        }
        if (s->stationDepth == 0) {
            if (std::strcmp(name, "pdv") != 0) return;
            const char* id = Attribute(attrs, "id");
            if (id == nullptr) return;
            const auto at =
                ParseFeedPosition(Attribute(attrs, "latitude"), Attribute(attrs, "longitude"));
            if (s->declaration.pdvId == id) {
                s->stationDepth = s->depth;
                s->declaration.position = at;
                // Our station may come after other stations in the file, so Wants can be asked
                // before Origin has been told our position.
                if (s->picker) s->picker->Origin(at);
            } else if (s->picker && s->picker->Wants(id, at)) {
                s->competitor.emplace();
                s->competitor->id = id;
                s->competitor->position = at;
                s->competitorDepth = s->depth;
            }
            return;
        }
        // Only direct children count. With the root at depth 1 and our pdv at 2, a prix at 3 is
        // read and anything at 4 is passed over.
        if (s->depth != s->stationDepth + 1) return;
        if (std::strcmp(name, "prix") == 0) s->OnPrice(attrs);
        if (std::strcmp(name, "rupture") == 0) s->OnShortage(attrs);
    }

    static void XMLCALL OnEnd(void* self, const XML_Char*) {
        auto* s = static_cast<State*>(self);
        // Any closing tag ends the text being gathered, so what follows a nested element is not
        // added.
        s->text = nullptr;
        // depth is still that of the closing element, as OnStart recorded it; lowering it before
        // these tests would make them miss. The competitor is offered only now, with its prices
        // and address read. The picker exists, since OnStart sets competitorDepth only when there
        // is one.
        if (s->competitorDepth != 0 && s->depth == s->competitorDepth) {
            s->picker->Offer(std::move(*s->competitor));
            s->competitor.reset();
            s->competitorDepth = 0;
        }
        if (s->stationDepth != 0 && s->depth == s->stationDepth) {
            s->found = true;
            s->stationDepth = 0;
            // Our station is complete: without competitors, the rest of the
            // national file is not ours.
            if (!s->picker) XML_StopParser(s->parser, XML_FALSE);
        }
        --s->depth;
    }

    // With a picker, finding our station is not the end: competitors may follow it, so the
    // document is read to its last element.
    bool Ended() const { return (found && !picker) || error.has_value(); }

    Result<void> Check(XML_Status status) {
        // Our own error goes first: after Fail, expat's code would only say that parsing was
        // aborted.
        if (error) return tl::unexpected(*error);
        // Stopping the parser on purpose also gives an error status. Once our station is complete
        // and no picker is waiting, that counts as success.
        if (status != XML_STATUS_ERROR || (found && !picker)) return {};
        const XML_Error code = XML_GetErrorCode(parser);
        if (code == XML_ERROR_UNKNOWN_ENCODING || code == XML_ERROR_INCORRECT_ENCODING) {
            error = Error{Code::WrongEncoding,
                          "le XML du flux est dans un encodage inconnu (ISO-8859-1 attendu)",
                          {}};
        } else if (code == XML_ERROR_INVALID_TOKEN && BadByteHere()) {
            error = Error{
                Code::WrongEncoding,
                "le XML du flux contient des octets qui ne sont pas de son encodage" + Where(),
                {}};
        } else {
            error = Error{
                Code::BadXml,
                std::string("le XML du flux est mal formé : ") + XML_ErrorString(code) + Where(),
                {}};
        }
        return tl::unexpected(*error);
    }

    // A byte of the upper half where expat stopped: text in another encoding
    // than the one declared, such as ISO-8859-1 read as UTF-8.
    bool BadByteHere() const {
        int offset = 0, size = 0;
        const char* context = XML_GetInputContext(parser, &offset, &size);
        if (context == nullptr) return false;
        // Looks at 64 bytes at most and stops at a quote or an angle bracket, so an accent further
        // on is not blamed for a plain syntax error. An é written as the single byte E9 is caught
        // here.
        for (int i = offset; i < size && i < offset + 64; ++i) {
            const unsigned char c = static_cast<unsigned char>(context[i]);
            if (c >= 0x80) return true;
            if (c == '"' || c == '<' || c == '>') break;
        }
        return false;
    }
};

StationXmlReader::StationXmlReader(std::string pdvId, std::optional<CompetitorSettings> competitors)
    : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.declaration.pdvId = std::move(pdvId);
    // Takes the id from the declaration, as the parameter has just been moved from.
    if (competitors) s.picker.emplace(std::move(*competitors), s.declaration.pdvId);
    // No encoding is imposed, so expat goes by what the document declares.
    s.parser = XML_ParserCreate(nullptr);
    if (s.parser == nullptr) throw std::bad_alloc();
    XML_SetUserData(s.parser, &s);
    XML_SetXmlDeclHandler(s.parser, &State::OnXmlDecl);
    XML_SetUnknownEncodingHandler(s.parser, &State::OnUnknownEncoding, nullptr);
    XML_SetStartDoctypeDeclHandler(s.parser, &State::OnDoctype);
    XML_SetEntityDeclHandler(s.parser, &State::OnEntity);
    XML_SetElementHandler(s.parser, &State::OnStart, &State::OnEnd);
    XML_SetCharacterDataHandler(s.parser, &State::OnText);
    XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

StationXmlReader::~StationXmlReader() { XML_ParserFree(m_state->parser); }

bool StationXmlReader::Done() const { return m_state->Ended(); }

Result<void> StationXmlReader::Feed(const char* bytes, std::size_t size) {
    State& s = *m_state;
    // Bytes that come after the end are ignored, but an earlier error is returned again on each
    // call.
    if (Done()) return s.Check(XML_STATUS_OK);
    // expat takes an int length; the reader hands over pieces far smaller.
    while (size > 0 && !Done()) {
        // At most 1 MiB at a time keeps the cast to int in range: 2.5 MiB would go in as 1, 1 and
        // 0.5.
        const int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
        auto checked = s.Check(XML_Parse(s.parser, bytes, piece, XML_FALSE));
        if (!checked) return checked;
        bytes += piece;
        size -= static_cast<std::size_t>(piece);
    }
    return {};
}

Result<Declaration> StationXmlReader::Finish() {
    State& s = *m_state;
    if (!s.Ended()) {
        // The empty final piece tells expat that the document is over, which is how a file cut
        // short shows up as an error. A parser already stopped is not called again.
        auto checked = s.Check(XML_Parse(s.parser, "", 0, XML_TRUE));
        if (!checked) return tl::unexpected(checked.error());
    }
    if (s.error) return tl::unexpected(*s.error);
    // No error and no early stop: the whole document was read, so the station really is absent
    // from it.
    if (!s.found) {
        return tl::unexpected(
            Error{Code::NoStation,
                  "la station « " + s.declaration.pdvId + " » n'est pas dans le flux",
                  {}});
    }
    if (s.picker) s.declaration.competitors = s.picker->Take();
    return s.declaration;
}

}  // namespace totem::declaration
